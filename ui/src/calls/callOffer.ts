// What the call banner says and offers, from the offer and the capture panel's state alone.
import type { CallOffer, ServiceArgs } from "../api/commands";
import type { CaptureState } from "../capture/captureController";
import type { CapturePhase } from "../capture/capturePhase";
import { refusalOf } from "../capture/capturePhase";

/** The offer on show: a call started, or the call a recording follows seems to have ended. */
export type ShownOffer = Pick<CallOffer, "app" | "name" | "output" | "outputLabel"> & { kind: "offer" | "ended" };

export type RecordStep = "record" | "saveFirst";

export interface OfferFace {
  title: string;
  /** What stands in the way of recording at once, when something does. */
  detail: string | null;
  /** The main button's words, and what it does first. */
  recordLabel: string;
  recordStep: RecordStep;
  /** Why the main button is off; null while it may be pressed. */
  recordRefusal: string | null;
}

export const RECORD_MEETING = "Record meeting";
export const NOT_THIS_APP = "Not this app";
export const STOP_RECORDING = "Stop recording";
export const KEEP_RECORDING = "Keep recording";
export const RECORDING_WAITS = "A recording is waiting to be transcribed or discarded.";
export const SAVE_THEN_RECORD = "Save waiting recording, then record meeting";

/** Where the meeting's other side will be recorded from, when that is not the default output. */
export function otherOutputText(offer: ShownOffer): string | null {
  return offer.output === null ? null : `${offer.name} plays on ${offer.outputLabel ?? offer.output}, so the recording takes the other side from there.`;
}

export function offerTitle(offer: ShownOffer): string {
  return offer.kind === "offer"
    ? `${offer.name} is using your microphone`
    : `The call in ${offer.name} seems to have ended — Stop recording?`;
}

/** The face of a call's offer: a waiting recording is saved first, never replaced or lost. */
export function offerFace(offer: ShownOffer, phase: CapturePhase, transcribing: boolean, meetingRefusal: string | null): OfferFace {
  const title = offerTitle(offer);
  const output = offer.kind === "offer" ? otherOutputText(offer) : null;
  const detail = (first: string | null) => [first, output].filter((text) => text !== null).join(" ") || null;
  if (phase.name === "ready") {
    return {
      title,
      detail: detail(RECORDING_WAITS),
      recordLabel: SAVE_THEN_RECORD,
      recordStep: "saveFirst",
      recordRefusal: transcribing ? (refusalOf("saveCopy", phase, transcribing)?.text ?? null) : null,
    };
  }
  const refusal = meetingRefusal ?? refusalOf("recordMeeting", phase, transcribing)?.text ?? null;
  return { title, detail: detail(refusal), recordLabel: RECORD_MEETING, recordStep: "record", recordRefusal: refusal };
}

/** The offer's face as the capture panel stands now: its meeting support included. */
export function currentFace(offer: ShownOffer, state: CaptureState, transcribing: boolean): OfferFace {
  const meetingRefusal = state.support && !state.support.supported ? (state.support.reason ?? null) : null;
  return offerFace(offer, state.phase, transcribing, meetingRefusal);
}

/** What the buttons of the offer's desktop notification do: the banner's own actions. */
export type NotificationAction = "record" | "ignore" | "stop" | "keep";

export type CallNotification = ServiceArgs<"show_call_notification"> & { buttons: Array<{ action: NotificationAction }> };

/**
 * The offer as a desktop notification: the banner's words, and the buttons the banner lets the
 * user press now. A refused "Record meeting" is left out, and the text says why.
 */
export function notificationOf(offer: ShownOffer, face: OfferFace): CallNotification {
  if (offer.kind === "ended") {
    return {
      title: face.title,
      body: null,
      buttons: [
        { action: "stop", label: STOP_RECORDING, opensWindow: true },
        { action: "keep", label: KEEP_RECORDING, opensWindow: false },
      ],
    };
  }
  const record = face.recordRefusal === null ? [{ action: "record" as const, label: face.recordLabel, opensWindow: true }] : [];
  return { title: face.title, body: face.detail, buttons: [...record, { action: "ignore", label: NOT_THIS_APP, opensWindow: false }] };
}

/** The ignore list with one more application, kept in order and without repeats. */
export function withIgnored(ignored: readonly string[], app: string): string[] {
  return ignored.includes(app) ? [...ignored] : [...ignored, app];
}
