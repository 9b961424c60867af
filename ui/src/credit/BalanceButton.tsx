import { useEffect, useRef, useState } from "preact/hooks";
import { ChevronIcon, EuroIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { balanceText } from "./money";

/** The balance in the header, with its menu: buy credit, manage billing. */
export function BalanceButton() {
  const { account } = useStores();
  const { account: me } = useStore(account.state);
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
              account.openTopUp();
            }}
          >
            Buy credit
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={async () => {
              await account.openBillingPortal();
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
