import type { CaptureSupport, Invoke, RecoverableRecording } from "../api/commands";
import { errorText } from "../shared/errorText";
import { createStore, type ReadableStore } from "../shared/store";
import { extensionOf } from "../transcription/audioFiles";
import { ALREADY_TRANSCRIBING } from "../transcription/requests";
import { SILENT_PEAK, silentOtherSideWarning, systemLeadMs } from "./meetingAudio";
import { microphoneStartErrorText } from "./recorderFormat";

export type { Invoke } from "../api/commands";

/** A stopped recording, already a temporary file of the core. */
export interface FinishedRecording {
  path: string;
  /**
   * When its first sample was taken, in milliseconds since the epoch on the clock the system-audio
   * capture uses; null when the recorder cannot tell, and the page's own clock stands in.
   */
  startedAtEpochMs: number | null;
  /** Why the recording ended by itself before the stop, when it did; null otherwise. */
  endedEarly?: string | null;
}

/** The microphone as the panel drives it. */
export interface Recorder {
  /**
   * Opens the microphone and starts recording; rejects when it cannot. `onFailure` reports a later
   * breakdown, after which stop() still hands over what was recorded until then.
   */
  start(onFailure: (error: unknown) => void): Promise<void>;
  /** Ends the recording and hands over its file; rejects when it holds no usable audio or cannot be kept. */
  stop(): Promise<FinishedRecording>;
}

/** A recorder that also feeds the live level trace. */
export interface TracedRecorder extends Recorder {
  /** The input's latest levels (-1 to 1) for the trace; null while not recording. */
  levels(): ArrayLike<number> | null;
}

/** The transcription requests the panel hands its recordings to. */
export interface Transcriber {
  readonly transcribing: boolean;
  transcribeFile(path: string, origin: "mic"): Promise<unknown>;
  transcribeMeeting(mixedPath: string): Promise<unknown>;
  /** The recording `path` was discarded: nothing offers to transcribe it again. */
  forget(path: string): void;
}

export interface CaptureDeps {
  invoke: Invoke;
  recorder: Recorder;
  transcriber: Transcriber;
  creditGate(): boolean | Promise<boolean>;
  /** The system save dialog; the chosen path or null when cancelled. */
  saveDialog(defaultPath: string): Promise<string | null>;
  notifyError(text: string): void;
  notifyWarning(text: string): void;
  notifySuccess(text: string): void;
  logError(message: string, detail: unknown): void;
  userAgent: string;
  /** Milliseconds since the epoch. */
  now(): number;
  /** Calls `tick` every `ms` until the returned function is called. */
  every(ms: number, tick: () => void): () => void;
}

export type { CaptureSupport };

export interface CaptureState {
  /** The microphone is being opened (a permission prompt, the core waiting for its first sample). */
  starting: boolean;
  recording: boolean;
  /** Saving the stopped microphone recording is under way. */
  stopping: boolean;
  /** A meeting's system track is being stopped and mixed with its microphone recording. */
  merging: boolean;
  elapsedSeconds: number;
  recordingPath: string | null;
  recorderError: string | null;
  meetingActive: boolean;
  meetingRecording: boolean;
  /** What follows the stop under way: keep the recording, or transcribe it once it is saved. */
  pendingAction: "stop" | "transcribe" | null;
  /** Null until system_audio_support has answered. */
  support: CaptureSupport | null;
}

const INITIAL: CaptureState = {
  starting: false,
  recording: false,
  stopping: false,
  merging: false,
  elapsedSeconds: 0,
  recordingPath: null,
  recorderError: null,
  meetingActive: false,
  meetingRecording: false,
  pendingAction: null,
  support: null,
};

export type SaveOutcome = "saved" | "cancelled" | "failed";

/** Follows the reason a microphone stopped by itself. */
export const RECORDING_KEPT = "The recording up to that moment was kept.";
export const OTHER_SIDE_KEPT = "The other side of the meeting up to that moment is in the recording.";

/**
 * Whether a start, a recording, a stop, a mix or a transcription is under way. Capture actions
 * wait for it: a second action meanwhile could delete or replace a file the first still needs.
 */
export function captureInProgress(state: CaptureState, transcribing: boolean): boolean {
  return state.starting || state.recording || state.stopping || state.merging || transcribing;
}

/** Why the recording may not be sent to transcription now, in the words the page uses; null when it may. */
export function transcribeRefusal(state: CaptureState, transcribing: boolean): string | null {
  if (transcribing) return ALREADY_TRANSCRIBING;
  return captureInProgress(state, false) ? "Finish the recording first" : null;
}

/** Stop & Transcribe found another transcription running. */
export const STOPPED_UNTRANSCRIBED = `${ALREADY_TRANSCRIBING}. The recording is ready: press Transcribe once that transcription has finished.`;

/** Whether a recovered recording can be taken over: only when nothing else is the recording. */
export function canRecover(state: CaptureState, transcribing: boolean): boolean {
  return !captureInProgress(state, transcribing) && state.recordingPath === null;
}

const ignore = (): void => {};

/** What of a meeting whose stop failed on both sides is the recording now, for the notice. */
function keptOfTheMeeting(found: RecoverableRecording | null, systemPath: string): string {
  if (found === null) return "No track of the meeting was found; whatever was kept is offered at the next start.";
  if (found.systemPath !== null) return "Both tracks as far as they were written are the recording.";
  if (found.path === systemPath) return "Your microphone audio was lost; the other side as far as it was written is the recording.";
  return "The other side was lost; your microphone as far as it was written is the recording.";
}

/**
 * The capture panel's behaviour without its looks: the microphone recording, the meeting sequence
 * with its fallbacks, copies, discarding and recovery. Components render `state` and call the
 * actions; every failure has been raised as a notice before an action returns. No file is ever
 * deleted because another action replaced it: only Discard deletes a recording.
 */
export class CaptureController {
  readonly #store = createStore<CaptureState>(INITIAL);
  #stopTimer: () => void = ignore;
  #microphoneStartMs = 0;
  // The running meeting: when it began on the page's clock, and its system track's file.
  #meeting = { startMs: 0, systemPath: "" };
  // Set when the microphone broke down during this recording and the user has been told.
  #breakdownRaised = false;

  constructor(private readonly deps: CaptureDeps) {}

  get state(): CaptureState {
    return this.#store.get();
  }

  /** The state as a store, for the components. */
  get store(): ReadableStore<CaptureState> {
    return this.#store;
  }

  /** Asks once whether meeting recording is possible here. */
  async loadSupport(): Promise<void> {
    try {
      this.#set({ support: await this.deps.invoke("system_audio_support", {}) });
    } catch (error) {
      this.deps.logError("system_audio_support failed:", error);
      this.#set({ support: { supported: false, reason: `Could not determine system-audio support: ${errorText(error)}` } });
    }
  }

  async record(): Promise<void> {
    if (this.#busy()) return;
    await this.#starting(() => this.#startMicrophone());
  }

  async recordMeeting(): Promise<void> {
    if (!this.state.support?.supported || this.state.meetingActive || this.#busy()) return;
    await this.#starting(async () => {
      if (!(await this.deps.creditGate())) return;
      const startMs = this.deps.now();
      try {
        const { path } = await this.deps.invoke("start_system_audio_capture", {});
        this.#meeting = { startMs, systemPath: path };
      } catch (error) {
        this.deps.notifyError(`Could not start system-audio capture: ${errorText(error)}`);
        return;
      }
      this.#set({ meetingActive: true });
      if (await this.#startMicrophone()) {
        this.#microphoneStartMs = this.deps.now();
      } else {
        // The meeting never began: its system track holds nothing the user meant to keep.
        await this.#abandonMeeting();
      }
    });
  }

  /** "Stop": ends the recording without transcribing it. */
  async stop(): Promise<void> {
    if (!this.state.recording || this.state.stopping) return;
    this.#set({ pendingAction: "stop" });
    await this.#finishRecording();
  }

  /** "Stop & Transcribe": ends the recording and transcribes it once it is saved. */
  async stopAndTranscribe(): Promise<void> {
    if (!this.state.recording || this.state.stopping) return;
    this.#set({ pendingAction: "transcribe" });
    await this.#finishRecording();
  }

  async transcribe(): Promise<void> {
    if (this.#inProgress()) return;
    const path = this.state.recordingPath;
    if (!path) {
      this.deps.notifyError("No recording available");
      return;
    }
    if (this.state.meetingRecording) await this.deps.transcriber.transcribeMeeting(path);
    else await this.deps.transcriber.transcribeFile(path, "mic");
  }

  /** "Save Copy" (and the saving half of "Save & discard", which passes its own success text). */
  async saveCopy(successText = "Recording saved"): Promise<SaveOutcome> {
    if (this.#inProgress()) return "cancelled";
    const path = this.state.recordingPath;
    if (!path) {
      this.deps.notifyError("No recording available");
      return "failed";
    }
    try {
      const destPath = await this.deps.saveDialog(`recording_${this.deps.now()}.${extensionOf(path) ?? ""}`);
      if (destPath === null) return "cancelled";
      await this.deps.invoke("copy_audio_to", { sourcePath: path, destPath });
    } catch (error) {
      this.deps.notifyError(errorText(error) || "Save failed");
      return "failed";
    }
    this.deps.notifySuccess(successText);
    return "saved";
  }

  /** "Discard" in the discard dialog. */
  discard(): void {
    if (this.#inProgress()) return;
    this.#clear();
    this.deps.notifySuccess("Recording discarded");
  }

  /** "Save & discard": the recording goes only once its copy is safe; otherwise the dialog stays. */
  async saveAndDiscard(): Promise<SaveOutcome> {
    const outcome = await this.saveCopy("Recording saved and discarded");
    if (outcome === "saved") this.#clear();
    return outcome;
  }

  /** Why the recording may not be sent to transcription now; null when it may. */
  get transcribeRefusal(): string | null {
    return transcribeRefusal(this.state, this.deps.transcriber.transcribing);
  }

  /** Whether "Recover recording" may take a recovered recording over now. */
  get canRecover(): boolean {
    return canRecover(this.state, this.deps.transcriber.transcribing);
  }

  /**
   * "Recover recording": the kept file becomes the current recording; a meeting cut off before its
   * mix is mixed first, as its stop would have done. Refused while anything else is the recording
   * or under way, so that nothing is replaced.
   */
  async recover(recording: RecoverableRecording): Promise<void> {
    if (!this.canRecover) return;
    if (await this.#takeOver(recording)) this.deps.notifySuccess("Recording restored — press Transcribe when you're ready");
  }

  // A kept file becomes the current recording, mixed first when it is a meeting's two tracks;
  // false when that mix failed (and said so), leaving the microphone track as the recording.
  async #takeOver(recording: RecoverableRecording): Promise<boolean> {
    this.deps.invoke("release_recoverable_recording", { delete: false }).catch(ignore);
    // The ready face names the recording's length; the probe's figure stands in for the timer.
    const elapsedSeconds = Math.max(0, Math.round(recording.durationSeconds ?? 0));
    const { path, systemPath } = recording;
    this.#set({ recordingPath: path, meetingRecording: recording.meeting, elapsedSeconds, merging: systemPath !== null });
    if (systemPath === null) return true;
    const mixedPath = await this.#mixTracks(path, systemPath, recording.sysLeadMs ?? 0);
    this.#set(mixedPath ? { merging: false, recordingPath: mixedPath, meetingRecording: true } : { merging: false });
    return mixedPath !== null;
  }

  /** "Discard" on the recovery banner. */
  async discardRecovered(): Promise<void> {
    if (this.#inProgress()) return;
    try {
      await this.deps.invoke("release_recoverable_recording", { delete: true });
      this.deps.notifySuccess("Recording discarded");
    } catch (error) {
      this.deps.notifyError(errorText(error));
    }
  }

  #inProgress(): boolean {
    return captureInProgress(this.state, this.deps.transcriber.transcribing);
  }

  #busy(): boolean {
    return this.#inProgress() || this.state.recordingPath !== null;
  }

  // A start can take seconds (a permission prompt, the core waiting for the first sample); a
  // second press meanwhile must not start a second recording.
  async #starting(start: () => Promise<unknown>): Promise<void> {
    this.#set({ starting: true });
    try {
      await start();
    } finally {
      this.#set({ starting: false });
    }
  }

  async #startMicrophone(): Promise<boolean> {
    this.#breakdownRaised = false;
    try {
      await this.deps.recorder.start((error) => void this.#recorderBrokeDown(error));
    } catch (error) {
      this.#raiseRecorderError(microphoneStartErrorText(error));
      return false;
    }
    const started = this.deps.now();
    this.#stopTimer = this.deps.every(1000, () =>
      this.#set({ elapsedSeconds: Math.floor((this.deps.now() - started) / 1000) }),
    );
    this.#set({ recording: true, elapsedSeconds: 0, recorderError: null });
    return true;
  }

  async #finishRecording(): Promise<void> {
    this.#stopTimer();
    this.#stopTimer = ignore;
    this.#set({ stopping: true });
    let recording: FinishedRecording;
    try {
      recording = await this.deps.recorder.stop();
    } catch (error) {
      // The mark belonged to this stop only.
      this.#set({ recording: false, pendingAction: null });
      const text = errorText(error) || "Failed to save recording";
      if (this.state.meetingActive) {
        await this.#keepOtherSide(text);
      } else {
        this.#set({ stopping: false });
        this.#raiseRecorderError(text);
      }
      return;
    }
    if (recording.endedEarly && !this.#breakdownRaised) this.#raiseRecorderError(`${recording.endedEarly} ${RECORDING_KEPT}`);
    const path = recording.path;
    const action = this.state.pendingAction;
    if (this.state.meetingActive && action) {
      // The ready face offers the microphone file while the meeting's steps run.
      this.#set({ recording: false, stopping: false, recordingPath: path, meetingRecording: false, merging: true });
      await this.#finishMeeting(path, recording.startedAtEpochMs ?? this.#microphoneStartMs, action);
      return;
    }
    this.#set({ recording: false, stopping: false, recordingPath: path, meetingRecording: false, pendingAction: null });
    if (action === "transcribe") await this.#transcribeStopped(path, false);
  }

  // Stop & Transcribe's transcription; while another runs, the recording stays ready and the
  // user is told, so that it is not taken for transcribed.
  async #transcribeStopped(path: string, meeting: boolean): Promise<void> {
    if (this.deps.transcriber.transcribing) return this.deps.notifyError(STOPPED_UNTRANSCRIBED);
    if (meeting) await this.deps.transcriber.transcribeMeeting(path);
    else await this.deps.transcriber.transcribeFile(path, "mic");
  }

  // The system track is stopped, checked and mixed with the saved microphone file; each step that
  // fails leaves the microphone file as the recording.
  async #finishMeeting(microphonePath: string, microphoneStartMs: number, action: "stop" | "transcribe"): Promise<void> {
    this.#set({ pendingAction: null });
    let mixedPath: string | null = null;
    try {
      const system = await this.deps.invoke("stop_system_audio_capture", {});
      // The other side stopped being recorded before the stop (its output device went): say so.
      if (system.endedEarly) this.deps.notifyWarning(`${system.endedEarly.message} ${OTHER_SIDE_KEPT}`);
      else if (system.peak < SILENT_PEAK) this.deps.notifyWarning(silentOtherSideWarning(this.deps.userAgent));
      mixedPath = await this.#mixTracks(microphonePath, system.path, systemLeadMs(microphoneStartMs, system.startedAtEpochMs));
    } catch (error) {
      this.deps.notifyError(`The system-audio track was lost (${errorText(error)}). Kept your microphone recording.`);
    }
    this.#set(
      mixedPath
        ? { meetingActive: false, merging: false, recordingPath: mixedPath, meetingRecording: true }
        : { meetingActive: false, merging: false },
    );
    if (action === "transcribe") await this.#transcribeStopped(mixedPath ?? microphonePath, mixedPath !== null);
  }

  // The meeting's mix, or null when it failed: the microphone file then stays the recording, and
  // the system track stays where it is, the only copy of the other side.
  async #mixTracks(microphonePath: string, systemPath: string, sysLeadMs: number): Promise<string | null> {
    try {
      return await this.deps.invoke("mix_meeting_audio", { micPath: microphonePath, systemPath, sysLeadMs });
    } catch (error) {
      this.deps.notifyError(
        `Could not merge the meeting tracks (${errorText(error)}). Your own microphone audio was kept, ` +
          `and the other side's audio is kept at ${systemPath}.`,
      );
      return null;
    }
  }

  // The microphone recording of a meeting could not be saved: the other side's track becomes the
  // recording, so that it is offered like any other and kept by the next start.
  async #keepOtherSide(microphoneError: string): Promise<void> {
    this.#set({ pendingAction: null, recorderError: microphoneError });
    try {
      const system = await this.deps.invoke("stop_system_audio_capture", {});
      this.#set({ meetingActive: false, stopping: false, recordingPath: system.path, meetingRecording: false });
      this.deps.notifyError(
        `Your microphone recording could not be saved (${microphoneError}). The other side of the meeting was kept as the recording.`,
      );
    } catch (error) {
      await this.#keepWhatIsOnDisk(
        `Your microphone recording could not be saved (${microphoneError}), and the system-audio capture could not be stopped (${errorText(error)}).`,
      );
    }
  }

  // Neither stop answered a path, yet what either capture wrote may be on disk: it is found as
  // the recovery banner finds a recording, and becomes the recording at once.
  async #keepWhatIsOnDisk(failure: string): Promise<void> {
    const found = await this.deps.invoke("find_recoverable_recording", {}).catch(() => null);
    const ours = found !== null && this.#ofThisMeeting(found) ? found : null;
    this.#set({ meetingActive: false, stopping: false });
    this.deps.notifyError(`${failure} ${keptOfTheMeeting(ours, this.#meeting.systemPath)}`);
    if (ours) await this.#takeOver(ours);
  }

  // A recording of an earlier session stays with its banner: only this meeting's tracks are taken.
  #ofThisMeeting(found: RecoverableRecording): boolean {
    const { startMs, systemPath } = this.#meeting;
    return found.path === systemPath || found.systemPath === systemPath || found.modifiedEpochMs >= startMs;
  }

  // The microphone stopped by itself: what it recorded until then is kept as a stopped
  // recording would be, a meeting's other side included.
  async #recorderBrokeDown(error: unknown): Promise<void> {
    if (!this.state.recording || this.state.stopping) return;
    this.#breakdownRaised = true;
    this.#raiseRecorderError(`${errorText(error) || "The microphone stopped."} ${RECORDING_KEPT}`);
    this.#set({ pendingAction: "stop" });
    await this.#finishRecording();
  }

  #raiseRecorderError(text: string): void {
    this.#set({ recorderError: text });
    this.deps.notifyError(text);
  }

  async #abandonMeeting(): Promise<void> {
    this.#set({ meetingActive: false, pendingAction: null });
    try {
      const system = await this.deps.invoke("stop_system_audio_capture", {});
      await this.deps.invoke("delete_temp_audio", { path: system.path });
    } catch {
      // A file left over goes with the next start's sweep.
    }
  }

  // Drops the current recording and its file.
  #clear(): void {
    const path = this.state.recordingPath;
    if (path) {
      this.deps.transcriber.forget(path);
      this.deps.invoke("delete_temp_audio", { path }).catch(ignore);
    }
    this.#set({
      recording: false,
      elapsedSeconds: 0,
      recordingPath: null,
      recorderError: null,
      meetingRecording: false,
      pendingAction: null,
    });
  }

  #set(change: Partial<CaptureState>): void {
    this.#store.update((state) => ({ ...state, ...change }));
  }
}
