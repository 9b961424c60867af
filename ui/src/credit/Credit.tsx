// The two credit dialogs with their shared pack picker. Dutch texts.
import { Dialog } from "../shared/Dialog";
import { CheckIcon, ProhibitedIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { packText, topUpPacks } from "./money";

function PackPicker() {
  const { account } = useStores();
  const { topUpStatus, topUpError } = useStore(account.state);
  if (topUpStatus === "waiting") {
    return (
      <div class="picker-state" aria-live="polite">
        <span class="spinner" aria-hidden="true" />
        <p class="picker-title">Wacht op betaling…</p>
        <p class="muted">Rond de betaling af in je browser. Dit venster werkt het tegoed automatisch bij.</p>
      </div>
    );
  }
  if (topUpStatus === "success") {
    return (
      <div class="picker-state" aria-live="polite">
        <span class="success-mark">
          <CheckIcon size={28} />
        </span>
        <p class="picker-title">Tegoed bijgewerkt</p>
        <p class="muted">Je betaling is verwerkt. Je kunt verder werken.</p>
      </div>
    );
  }
  return (
    <div class="picker">
      {topUpStatus === "error" && topUpError && (
        <p class="error-box" role="alert">
          {topUpError}
        </p>
      )}
      <div class="packs">
        {topUpPacks.map((euros) => (
          <button type="button" key={euros} class="pack" onClick={() => void account.buyPack(euros)}>
            <strong>{packText(euros)}</strong>
            <span class="muted">eenmalig</span>
          </button>
        ))}
      </div>
      <p class="muted small-print">Betaling verloopt veilig via Stripe in je browser.</p>
    </div>
  );
}

// A credit dialog's one button, gone while a payment is awaited: "Klaar" once it arrived.
function CreditFoot({ otherwise, onClose }: { otherwise: string; onClose: () => void }) {
  const { topUpStatus } = useStore(useStores().account.state);
  if (topUpStatus === "waiting") return null;
  return (
    <div class="dialog-foot">
      <button type="button" onClick={onClose}>
        {topUpStatus === "success" ? "Klaar" : otherwise}
      </button>
    </div>
  );
}

export function TopUpDialog() {
  const { account } = useStores();
  const waiting = useStore(account.state).topUpStatus === "waiting";
  return (
    <Dialog title="Tegoed kopen" layer="credit" closeLabel="Sluiten" onClose={waiting ? undefined : account.closeTopUp} class="credit-dialog">
      <PackPicker />
      <CreditFoot otherwise="Sluiten" onClose={account.closeTopUp} />
    </Dialog>
  );
}

export function OutOfCreditDialog() {
  const { account } = useStores();
  return (
    <Dialog
      title={
        <>
          <span class="title-icon">
            <ProhibitedIcon />
          </span>
          Je tegoed is op
        </>
      }
      layer="credit"
      closeOnBackdrop={false}
      class="credit-dialog"
    >
      <p>Vul aan om verder te werken.</p>
      <PackPicker />
      <CreditFoot otherwise="Annuleren" onClose={account.closeOutOfCredit} />
    </Dialog>
  );
}
