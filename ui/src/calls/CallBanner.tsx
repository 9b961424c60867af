// The offer to record a call another application holds, and to stop once that call has ended.
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { CloseIcon, VideoIcon } from "../shared/icons";
import { currentFace, KEEP_RECORDING, NOT_THIS_APP, STOP_RECORDING } from "./callOffer";

export function CallBanner() {
  const { calls, capture, transcription } = useStores();
  const offer = useStore(calls.offer);
  const state = useStore(capture.state);
  const { transcribing } = useStore(transcription.status);
  if (!offer) return null;
  const face = currentFace(offer, state, transcribing);
  return (
    <div class="call-offer" role="region" aria-label={face.title}>
      <VideoIcon />
      <div class="call-offer-text">
        <strong>{face.title}</strong>
        {offer.kind === "offer" && face.detail && <p>{face.detail}</p>}
      </div>
      {offer.kind === "offer" ? (
        <div class="row">
          <button type="button" class="primary" disabled={face.recordRefusal !== null} title={face.recordRefusal ?? undefined} onClick={() => void calls.record()}>
            {face.recordLabel}
          </button>
          <button type="button" onClick={calls.ignore}>
            {NOT_THIS_APP}
          </button>
        </div>
      ) : (
        <div class="row">
          <button type="button" class="primary" onClick={() => void calls.stopRecording()}>
            {STOP_RECORDING}
          </button>
          <button type="button" onClick={calls.dismiss}>
            {KEEP_RECORDING}
          </button>
        </div>
      )}
      {offer.kind === "offer" && (
        <button type="button" class="icon-button" aria-label="Dismiss" title="Dismiss" onClick={calls.dismiss}>
          <CloseIcon />
        </button>
      )}
    </div>
  );
}
