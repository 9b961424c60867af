// "Discard recording?": discard at once, or save a copy first; while saving nothing may close it.
import { useState } from "preact/hooks";
import { Dialog } from "../shared/Dialog";
import { useStores } from "../shared/storesContext";

export function DiscardDialog({ onClose }: { onClose: () => void }) {
  const { controller } = useStores().capture;
  const [saving, setSaving] = useState(false);
  const saveAndDiscard = async () => {
    if (saving) return;
    setSaving(true);
    const outcome = await controller.saveAndDiscard();
    setSaving(false);
    if (outcome === "saved") onClose();
  };
  return (
    <Dialog title="Discard recording?" onClose={saving ? undefined : onClose} closeOnBackdrop={!saving} class="narrow">
      <p>
        Discarding it deletes the temporary audio file from disk — this cannot be undone. To save the audio file to a
        location you choose, then discard it, use the Save &amp; discard option.
      </p>
      <div class="dialog-foot">
        <button type="button" disabled={saving} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          class="danger"
          disabled={saving}
          onClick={() => {
            controller.discard();
            onClose();
          }}
        >
          Discard
        </button>
        {/* Marked busy rather than disabled, so that the focus stays on it while it saves. */}
        <button type="button" class="primary" aria-disabled={saving} data-autofocus onClick={() => void saveAndDiscard()}>
          {saving ? "Saving…" : "Save & discard"}
        </button>
      </div>
    </Dialog>
  );
}
