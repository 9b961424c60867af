// The capture panel's one state and what each press may do in it. Each phase carries only what
// it needs, so that a combination the panel must never be in (recording while a meeting's tracks
// are mixed, a pending stop with nothing recording) cannot be written down.
import { ALREADY_TRANSCRIBING } from "../transcription/requests";
import { RECOVER_LATER, TRANSCRIBING_OR_RECORDING, TRANSCRIBING_TOOLTIP } from "./panelTexts";

/** What follows a stop once the microphone's file is saved: keep the recording, or transcribe it. */
export type AfterStop = "stop" | "transcribe";

export type CapturePhase =
  | { name: "idle" }
  /** The microphone is being opened; `meeting` once a meeting's system capture runs beside it. */
  | { name: "starting"; meeting: boolean }
  | { name: "recording"; meeting: boolean }
  /**
   * The microphone's file is being saved, then `then` follows; null once that save failed and
   * only a meeting's other side is left to keep.
   */
  | { name: "stopping"; meeting: boolean; then: AfterStop | null }
  /** A meeting's system track is stopped and mixed; its saved microphone file is offered meanwhile. */
  | { name: "merging"; path: string }
  /** A recovered meeting's two tracks are mixed; `path` is its microphone track. */
  | { name: "mixing"; path: string; meetingRecording: boolean }
  | { name: "ready"; path: string; meetingRecording: boolean };

export type PhaseName = CapturePhase["name"];

/** The phases each phase may move to; any other move is a fault of the panel. */
export const PHASE_MOVES: Record<PhaseName, readonly PhaseName[]> = {
  // A recovered recording is taken over from idle, and so is what a failed meeting stop left on disk.
  idle: ["idle", "starting", "mixing", "ready"],
  starting: ["starting", "recording", "idle"],
  recording: ["stopping"],
  // A failed save ends in idle, or, in a meeting, with the other side as the recording.
  stopping: ["stopping", "merging", "ready", "idle"],
  merging: ["ready"],
  mixing: ["ready"],
  ready: ["idle"],
};

/** A press the panel refuses, in the words it shows for it. */
export interface Refusal {
  text: string;
  /** Raised as a notice: the press is offered then, and silence would look as if it had worked. */
  told?: true;
}

export type CaptureAction =
  | "record"
  | "recordMeeting"
  | "stop"
  | "stopAndTranscribe"
  | "transcribe"
  | "saveCopy"
  | "discard"
  | "recover"
  | "discardRecovered";

const ALLOWED = null;
const FINISH_FIRST: Refusal = { text: "Finish the recording first" };
const NO_RECORDING: Refusal = { text: "No recording available", told: true };
const ONE_RECORDING: Refusal = { text: RECOVER_LATER };
const BUSY: Refusal = { text: TRANSCRIBING_OR_RECORDING };
const WAIT: Refusal = { text: TRANSCRIBING_TOOLTIP };
// The stop buttons show only while recording, so these two are never on screen.
const NOT_RECORDING: Refusal = { text: "Nothing is being recorded" };
const ALREADY_STOPPING: Refusal = { text: "The recording is already being stopped" };

interface ActionRule {
  /**
   * While a transcription runs (the transcriber's, uploads included): ALLOWED leaves it to the
   * phase, so that recording and transcribing are not exclusive by construction.
   */
  whileTranscribing: Refusal | typeof ALLOWED;
  phases: Record<PhaseName, Refusal | typeof ALLOWED>;
}

// Starting to mixing: a file is being made or is in use, and a second action could delete or
// replace it. Only Discard deletes a recording, and only a ready one.
const UNDER_WAY = { starting: FINISH_FIRST, recording: FINISH_FIRST, stopping: FINISH_FIRST, merging: FINISH_FIRST, mixing: FINISH_FIRST };
const START: ActionRule = { whileTranscribing: WAIT, phases: { idle: ALLOWED, ...UNDER_WAY, ready: ONE_RECORDING } };
const STOP: ActionRule = {
  whileTranscribing: ALLOWED,
  phases: {
    idle: NOT_RECORDING,
    starting: NOT_RECORDING,
    recording: ALLOWED,
    stopping: ALREADY_STOPPING,
    merging: NOT_RECORDING,
    mixing: NOT_RECORDING,
    ready: NOT_RECORDING,
  },
};
const RECOVERY_BANNER = { starting: BUSY, recording: BUSY, stopping: BUSY, merging: BUSY, mixing: BUSY };

// Whether meetings can be recorded at all is the system's answer, checked beside this table.
export const CAPTURE_ACTIONS: Record<CaptureAction, ActionRule> = {
  record: START,
  recordMeeting: START,
  stop: STOP,
  stopAndTranscribe: STOP,
  transcribe: { whileTranscribing: { text: ALREADY_TRANSCRIBING }, phases: { idle: NO_RECORDING, ...UNDER_WAY, ready: ALLOWED } },
  saveCopy: { whileTranscribing: WAIT, phases: { idle: NO_RECORDING, ...UNDER_WAY, ready: ALLOWED } },
  discard: { whileTranscribing: WAIT, phases: { idle: ALLOWED, ...UNDER_WAY, ready: ALLOWED } },
  recover: { whileTranscribing: BUSY, phases: { idle: ALLOWED, ...RECOVERY_BANNER, ready: ONE_RECORDING } },
  discardRecovered: { whileTranscribing: BUSY, phases: { idle: ALLOWED, ...RECOVERY_BANNER, ready: ALLOWED } },
};

/** Why `action` may not act now; null when it may. */
export function refusalOf(action: CaptureAction, phase: CapturePhase, transcribing: boolean): Refusal | null {
  const rule = CAPTURE_ACTIONS[action];
  return (transcribing ? rule.whileTranscribing : ALLOWED) ?? rule.phases[phase.name];
}

/** The flags the panel's faces read, all computed from the phase. */
export interface CaptureFlags {
  /** The microphone is being opened (a permission prompt, the core waiting for its first sample). */
  starting: boolean;
  recording: boolean;
  /** Saving the stopped microphone recording is under way. */
  stopping: boolean;
  /** A meeting's system track is being stopped and mixed with its microphone recording, or a recovered meeting's tracks mixed. */
  merging: boolean;
  /** A meeting's system capture runs beside the microphone, or its tracks are being mixed. */
  meetingActive: boolean;
  /** The recording is a meeting's mix. */
  meetingRecording: boolean;
  recordingPath: string | null;
  /** What follows the stop under way. */
  pendingAction: AfterStop | null;
}

export function flagsOf(phase: CapturePhase): CaptureFlags {
  const stopping = phase.name === "stopping";
  const hasRecording = phase.name === "merging" || phase.name === "mixing" || phase.name === "ready";
  return {
    starting: phase.name === "starting",
    // The microphone counts as recording until its stop has handed its file over.
    recording: phase.name === "recording" || (stopping && phase.then !== null),
    stopping,
    merging: phase.name === "merging" || phase.name === "mixing",
    meetingActive: phase.name === "merging" || ("meeting" in phase && phase.meeting),
    meetingRecording: "meetingRecording" in phase && phase.meetingRecording,
    recordingPath: hasRecording ? phase.path : null,
    pendingAction: stopping ? phase.then : null,
  };
}
