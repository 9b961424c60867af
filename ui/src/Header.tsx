import { BalanceButton } from "./credit/BalanceButton";
import { ClockIcon, GearIcon } from "./shared/icons";
import { useStores } from "./shared/storesContext";

export function Header() {
  const { session } = useStores();
  return (
    <header class="header">
      <h1>Taliro Companion</h1>
      <div class="header-actions">
        <BalanceButton />
        <button type="button" class="icon-button" title="History" aria-label="History" onClick={() => session.openDialog("history")}>
          <ClockIcon />
        </button>
        <button type="button" class="icon-button" title="Settings" aria-label="Settings" onClick={() => session.openDialog("settings")}>
          <GearIcon />
        </button>
      </div>
    </header>
  );
}
