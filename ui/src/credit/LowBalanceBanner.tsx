// The banner that offers a top-up when the balance runs low. Dutch texts.
import { CloseIcon, WarningIcon } from "../shared/icons";
import { useStores } from "../shared/storesContext";

export function LowBalanceBanner() {
  const { account } = useStores();
  return (
    <div class="banner" role="status">
      <WarningIcon />
      <span>Bijna door je tegoed heen. Tegoed aanvullen?</span>
      <button type="button" class="primary small" onClick={account.topUpFromBanner}>
        Tegoed kopen
      </button>
      <button type="button" class="icon-button" aria-label="Sluiten" title="Sluiten" onClick={account.dismissBanner}>
        <CloseIcon />
      </button>
    </div>
  );
}
