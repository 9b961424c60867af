import type { CaptureSupport, Invoke, RecoverableRecording } from "../api/commands";
import { errorText } from "../shared/errorText";
import { createStore, type ReadableStore } from "../shared/store";
import { extensionOf } from "../transcription/audioFiles";
import { ALREADY_TRANSCRIBING, type MeetingTracks } from "../transcription/requests";
import { SILENT_PEAK, silentOtherSideWarning, systemLeadMs } from "./meetingAudio";
import { type AfterStop, type CaptureAction, type CaptureFlags, type CapturePhase, flagsOf, PHASE_MOVES, type Refusal, refusalOf } from "./capturePhase";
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
  /** Whether both tracks of a meeting were transcribed while they were recorded. */
  coversMeeting(tracks: MeetingTracks): boolean;
  /** A meeting's transcript from its tracks before their mix; `again` sends the recording once more after a failure. */
  transcribeLiveMeeting(tracks: MeetingTracks, again: () => Promise<unknown>): Promise<unknown>;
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
  /** A meeting's system track began recording into `path`. */
  meetingStarted?(path: string, startedAtEpochMs: number): void;
}

export type { CaptureSupport };

/** What the panel holds: one phase, and what it shows beside it. */
interface CaptureData {
  phase: CapturePhase;
  elapsedSeconds: number;
  recorderError: string | null;
  /** Null until system_audio_support has answered. */
  support: CaptureSupport | null;
}

/** The panel's state with the flags its faces read, always computed again from the phase. */
export type CaptureState = CaptureData & CaptureFlags;

const IDLE: CapturePhase = { name: "idle" };

const withFlags = (data: CaptureData): CaptureState => ({ ...data, ...flagsOf(data.phase) });

const INITIAL = withFlags({ phase: IDLE, elapsedSeconds: 0, recorderError: null, support: null });

export type SaveOutcome = "saved" | "cancelled" | "failed";

/** Follows the reason a microphone stopped by itself. */
export const RECORDING_KEPT = "The recording up to that moment was kept.";
export const OTHER_SIDE_KEPT = "The other side of the meeting up to that moment is in the recording.";

/**
 * Whether a start, a recording, a stop, a mix or a transcription is under way. Capture actions
 * wait for it: a second action meanwhile could delete or replace a file the first still needs.
 */
export function captureInProgress(state: CaptureState, transcribing: boolean): boolean {
  return transcribing || (state.phase.name !== "idle" && state.phase.name !== "ready");
}

/** Why the recording may not be sent to transcription now, in the words the page uses; null when it may. */
export function transcribeRefusal(state: CaptureState, transcribing: boolean): string | null {
  if (transcribing) return ALREADY_TRANSCRIBING;
  return captureInProgress(state, false) ? "Finish the recording first" : null;
}

/** Stop & Transcribe found another transcription running. */
export const STOPPED_UNTRANSCRIBED = `${ALREADY_TRANSCRIBING}. The recording is ready: press Transcribe once that transcription has finished.`;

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
    if (this.#refused("record")) return;
    await this.#starting(() => this.#startMicrophone());
  }

  /** "Record Online Meeting": the other side from the default output, or from the output named. */
  async recordMeeting(output: string | null = null): Promise<void> {
    if (!this.state.support?.supported || this.#refused("recordMeeting")) return;
    await this.#starting(async () => {
      if (!(await this.deps.creditGate())) return;
      const startMs = this.deps.now();
      try {
        const { path, startedAtEpochMs } = await this.deps.invoke("start_system_audio_capture", output === null ? {} : { output });
        this.#meeting = { startMs, systemPath: path };
        this.deps.meetingStarted?.(path, startedAtEpochMs);
      } catch (error) {
        this.deps.notifyError(`Could not start system-audio capture: ${errorText(error)}`);
        return;
      }
      this.#set({ phase: { name: "starting", meeting: true } });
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
    if (this.#refused("stop")) return;
    await this.#finishRecording("stop");
  }

  /** "Stop & Transcribe": ends the recording and transcribes it once it is saved. */
  async stopAndTranscribe(): Promise<void> {
    if (this.#refused("stopAndTranscribe")) return;
    await this.#finishRecording("transcribe");
  }

  async transcribe(): Promise<void> {
    const refused = this.#refused("transcribe");
    // The table allows it only when ready; the check tells the type so.
    const { phase } = this.state;
    if (refused || phase.name !== "ready") return;
    if (phase.meetingRecording) await this.deps.transcriber.transcribeMeeting(phase.path);
    else await this.deps.transcriber.transcribeFile(phase.path, "mic");
  }

  /** "Save Copy" (and the saving half of "Save & discard", which passes its own success text). */
  async saveCopy(successText = "Recording saved"): Promise<SaveOutcome> {
    const refused = this.#refused("saveCopy");
    const { phase } = this.state;
    // A refusal the user was told of is a failed save; a silent one, a press that did nothing.
    if (refused || phase.name !== "ready") return refused?.told ? "failed" : "cancelled";
    const { path } = phase;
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
    if (this.#refused("discard")) return;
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

  /** Whether "Recover recording" may take a recovered recording over now: only when nothing else is the recording. */
  get canRecover(): boolean {
    return refusalOf("recover", this.state.phase, this.deps.transcriber.transcribing) === null;
  }

  /**
   * "Recover recording": the kept file becomes the current recording; a meeting cut off before its
   * mix is mixed first, as its stop would have done. Refused while anything else is the recording
   * or under way, so that nothing is replaced.
   */
  async recover(recording: RecoverableRecording): Promise<void> {
    if (this.#refused("recover")) return;
    if (await this.#takeOver(recording)) this.deps.notifySuccess("Recording restored — press Transcribe when you're ready");
  }

  // A kept file becomes the current recording, mixed first when it is a meeting's two tracks;
  // false when that mix failed (and said so), leaving the microphone track as the recording.
  async #takeOver(recording: RecoverableRecording): Promise<boolean> {
    this.deps.invoke("release_recoverable_recording", { delete: false }).catch(ignore);
    // The ready face names the recording's length; the probe's figure stands in for the timer.
    const elapsedSeconds = Math.max(0, Math.round(recording.durationSeconds ?? 0));
    const { path, systemPath, meeting: meetingRecording } = recording;
    this.#set({ phase: { name: systemPath === null ? "ready" : "mixing", path, meetingRecording }, elapsedSeconds });
    if (systemPath === null) return true;
    const mixedPath = await this.#mixTracks(path, systemPath, recording.sysLeadMs ?? 0);
    this.#set({ phase: mixedPath ? { name: "ready", path: mixedPath, meetingRecording: true } : { name: "ready", path, meetingRecording } });
    return mixedPath !== null;
  }

  /** "Discard" on the recovery banner. */
  async discardRecovered(): Promise<void> {
    if (this.#refused("discardRecovered")) return;
    try {
      await this.deps.invoke("release_recoverable_recording", { delete: true });
      this.deps.notifySuccess("Recording discarded");
    } catch (error) {
      this.deps.notifyError(errorText(error));
    }
  }

  // Why the table refuses `action` now, told as a notice where the press was offered; null when it may act.
  #refused(action: CaptureAction): Refusal | null {
    const refusal = refusalOf(action, this.state.phase, this.deps.transcriber.transcribing);
    if (refusal?.told) this.deps.notifyError(refusal.text);
    return refusal;
  }

  // A start can take seconds (a permission prompt, the core waiting for the first sample); a
  // second press meanwhile must not start a second recording.
  async #starting(start: () => Promise<unknown>): Promise<void> {
    this.#set({ phase: { name: "starting", meeting: false } });
    try {
      await start();
    } finally {
      // A start that never got to record leaves nothing under way.
      if (this.state.starting) this.#set({ phase: IDLE });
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
    this.#set({ phase: { name: "recording", meeting: this.state.meetingActive }, elapsedSeconds: 0, recorderError: null });
    return true;
  }

  async #finishRecording(then: AfterStop): Promise<void> {
    this.#stopTimer();
    this.#stopTimer = ignore;
    const meeting = this.state.meetingActive;
    this.#set({ phase: { name: "stopping", meeting, then } });
    let recording: FinishedRecording;
    try {
      recording = await this.deps.recorder.stop();
    } catch (error) {
      const text = errorText(error) || "Failed to save recording";
      if (meeting) {
        await this.#keepOtherSide(text);
      } else {
        this.#set({ phase: IDLE });
        this.#raiseRecorderError(text);
      }
      return;
    }
    if (recording.endedEarly && !this.#breakdownRaised) this.#raiseRecorderError(`${recording.endedEarly} ${RECORDING_KEPT}`);
    const path = recording.path;
    if (meeting) {
      // The ready face offers the microphone file while the meeting's steps run.
      this.#set({ phase: { name: "merging", path } });
      await this.#finishMeeting(path, recording.startedAtEpochMs ?? this.#microphoneStartMs, then);
      return;
    }
    this.#set({ phase: { name: "ready", path, meetingRecording: false } });
    if (then === "transcribe") await this.#transcribeStopped(path, false);
  }

  // Stop & Transcribe's transcription; while another runs, the recording stays ready and the
  // user is told, so that it is not taken for transcribed.
  async #transcribeStopped(path: string, meeting: boolean): Promise<void> {
    if (this.deps.transcriber.transcribing) return this.deps.notifyError(STOPPED_UNTRANSCRIBED);
    if (meeting) await this.deps.transcriber.transcribeMeeting(path);
    else await this.deps.transcriber.transcribeFile(path, "mic");
  }

  // The system track is stopped, checked and mixed with the saved microphone file; each step that
  // fails leaves the microphone file as the recording. A transcript made from the tracks comes
  // before their mix, which needs them and waits for it.
  async #finishMeeting(microphonePath: string, microphoneStartMs: number, then: AfterStop): Promise<void> {
    let mixedPath: string | null = null;
    let transcribed = false;
    try {
      const system = await this.deps.invoke("stop_system_audio_capture", {});
      // The other side stopped being recorded before the stop (its output device went): say so.
      if (system.endedEarly) this.deps.notifyWarning(`${system.endedEarly.message} ${OTHER_SIDE_KEPT}`);
      else if (system.peak < SILENT_PEAK) this.deps.notifyWarning(silentOtherSideWarning(this.deps.userAgent));
      const tracks = { microphonePath, systemPath: system.path, sysLeadMs: systemLeadMs(microphoneStartMs, system.startedAtEpochMs) };
      transcribed = then === "transcribe" && (await this.#transcribeLive(tracks));
      mixedPath = await this.#mixTracks(microphonePath, system.path, tracks.sysLeadMs);
    } catch (error) {
      this.deps.notifyError(`The system-audio track was lost (${errorText(error)}). Kept your microphone recording.`);
    }
    this.#set({ phase: { name: "ready", path: mixedPath ?? microphonePath, meetingRecording: mixedPath !== null } });
    if (then === "transcribe" && !transcribed) await this.#transcribeStopped(mixedPath ?? microphonePath, mixedPath !== null);
  }

  // Stop & Transcribe of a meeting whose tracks were transcribed while recorded; true once that
  // transcription has run, whether it delivered or told of its failure. A failure leaves the mix
  // as the recording, which a later Transcribe sends as after any stop.
  async #transcribeLive(tracks: MeetingTracks): Promise<boolean> {
    const { transcriber } = this.deps;
    if (transcriber.transcribing || !transcriber.coversMeeting(tracks)) return false;
    await transcriber.transcribeLiveMeeting(tracks, () => this.transcribe());
    return true;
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
    // Nothing follows this stop: the other side is kept untranscribed.
    this.#set({ phase: { name: "stopping", meeting: true, then: null }, recorderError: microphoneError });
    try {
      const system = await this.deps.invoke("stop_system_audio_capture", {});
      this.#set({ phase: { name: "ready", path: system.path, meetingRecording: false } });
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
    this.#set({ phase: IDLE });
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
    // Refused as Stop would be: the stop under way already keeps what was recorded.
    if (this.#refused("stop")) return;
    this.#breakdownRaised = true;
    this.#raiseRecorderError(`${errorText(error) || "The microphone stopped."} ${RECORDING_KEPT}`);
    await this.#finishRecording("stop");
  }

  #raiseRecorderError(text: string): void {
    this.#set({ recorderError: text });
    this.deps.notifyError(text);
  }

  async #abandonMeeting(): Promise<void> {
    this.#set({ phase: { name: "starting", meeting: false } });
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
    this.#set({ phase: IDLE, elapsedSeconds: 0, recorderError: null });
  }

  // The one writer of the state; a move the table does not list is logged, never refused, since
  // refusing it could leave a recording that nothing offers.
  #set(change: Partial<CaptureData>): void {
    const from = this.state.phase.name;
    if (change.phase && !PHASE_MOVES[from].includes(change.phase.name)) {
      this.deps.logError("The capture panel moved where it may not:", `${from} → ${change.phase.name}`);
    }
    this.#store.update(({ phase, elapsedSeconds, recorderError, support }) =>
      withFlags({ phase, elapsedSeconds, recorderError, support, ...change }),
    );
  }
}
