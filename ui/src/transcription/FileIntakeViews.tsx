// The voice-count dialog, the drop overlay and the transcribing overlay.
import { Dialog } from "../shared/Dialog";
import { UploadIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { DROP_SUPPORTED_TEXT } from "./audioFiles";

export function VoiceCountDialog() {
  const { intake } = useStores().transcription;
  const { pendingFile } = useStore(intake.store);
  if (pendingFile === null) return null;
  return (
    <Dialog title="Voice Count" onClose={() => intake.cancel()} class="narrow">
      <p>How many people are speaking in this recording?</p>
      <p class="muted small-print file-name">{pendingFile.split(/[\\/]/).pop()}</p>
      <div class="dialog-foot">
        <button type="button" class="primary" data-autofocus onClick={() => void intake.answer(false)}>
          One voice
        </button>
        <button type="button" onClick={() => void intake.answer(true)}>
          Multiple voices
        </button>
        <button type="button" onClick={() => intake.cancel()}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

export function DropOverlay() {
  const { intake, status } = useStores().transcription;
  const { dragging } = useStore(intake.store);
  const { transcribing } = useStore(status);
  if (!dragging || transcribing) return null;
  return (
    <div class="overlay drop-overlay" aria-live="polite">
      <div class="overlay-card">
        <UploadIcon />
        <strong>Drop audio file to transcribe</strong>
        <span class="muted">{DROP_SUPPORTED_TEXT}</span>
      </div>
    </div>
  );
}

/** Over the whole window while a transcription runs; clicks pass through to the page. */
export function TranscribingOverlay() {
  const { transcribing } = useStore(useStores().transcription.status);
  if (!transcribing) return null;
  return (
    <div class="overlay transcribing-overlay" role="status" aria-live="polite">
      <div class="overlay-card">
        <span class="spinner" aria-hidden="true" />
        <strong>Transcribing audio…</strong>
        <span class="muted">This can take a moment for large files</span>
      </div>
    </div>
  );
}
