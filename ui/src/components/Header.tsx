import { useEffect, useRef, useState } from "preact/hooks";
import { balanceText } from "../logic/money";
import { account, openBillingPortal, openTopUp } from "../stores/account";
import { openDialog } from "../stores/session";
import { useStore } from "../stores/store";
import { ChevronIcon, ClockIcon, EuroIcon, GearIcon } from "./icons";

function BalanceButton() {
  const { account: me } = useStore(account);
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setOpen(false);
    };
    const closeOnEscape = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", closeOutside);
    document.addEventListener("keydown", closeOnEscape);
    return () => {
      document.removeEventListener("mousedown", closeOutside);
      document.removeEventListener("keydown", closeOnEscape);
    };
  }, [open]);

  if (!me) {
    return (
      <button type="button" class="balance" disabled aria-label="Connecting to Taliro Cloud…">
        Connecting…
      </button>
    );
  }
  const balance = balanceText(me.balance_display_eur);
  return (
    <div class="balance-wrap" ref={menu}>
      <button
        type="button"
        class="balance"
        aria-label={`Balance: €${balance}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <EuroIcon />
        <span>{balance}</span>
        <ChevronIcon />
      </button>
      {open && (
        <div class="menu" role="menu">
          <div class="menu-balance">
            <span class="muted">Current balance</span>
            <strong>€{balance}</strong>
          </div>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              openTopUp();
            }}
          >
            Buy credit
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={async () => {
              await openBillingPortal();
              setOpen(false);
            }}
          >
            Manage billing
          </button>
        </div>
      )}
    </div>
  );
}

export function Header() {
  return (
    <header class="header">
      <h1>Taliro Companion</h1>
      <div class="header-actions">
        <BalanceButton />
        <button type="button" class="icon-button" title="History" aria-label="History" onClick={() => openDialog("history")}>
          <ClockIcon />
        </button>
        <button type="button" class="icon-button" title="Settings" aria-label="Settings" onClick={() => openDialog("settings")}>
          <GearIcon />
        </button>
      </div>
    </header>
  );
}
