// Transcription while recording, on the page's side: the core cuts and sends each track itself;
// the page starts it for a track it records, shows the segments as they come, tells of a pause
// once, and at Stop takes the track's transcript from the core instead of sending the file.
import type { CloudCredential, EventName, EventPayloads, Invoke, LiveSegmentUpdate } from "../api/commands";
import type { Transcript } from "../session/transcript";
import { createStore } from "../shared/store";
import type { ToastAction } from "../shared/toasts";
import { USE_ENGLISH_LABEL } from "./languageRefusal";
import { applyUpdate, type LiveLine, type LiveTrack } from "./liveTranscript";
import type { MeetingTracks } from "./requests";

export const CREDIT_PAUSE_TEXT =
  "Out of credit: live transcription is paused. The recording goes on, and the text follows after a top-up.";

export interface LiveTranscriptionDeps {
  invoke: Invoke;
  listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void;
  credential(): CloudCredential | null;
  /** The transcription language of the settings; null to let the service detect it. */
  language(): string | null;
  notifyWarning(text: string): void;
  offer(text: string, action: ToastAction): () => void;
  /** Makes English the transcription language, as Settings would; null once saved, else why it was not. */
  useEnglish(): Promise<string | null>;
  notifyError(text: string): void;
  logError(message: string, detail: unknown): void;
}

const PROVIDER = "taliro-cloud";
const MODEL = "transcribing";

export class LiveTranscription {
  /** The live lines of the recording being made; empty until its first segment closes. */
  readonly lines = createStore<LiveLine[]>([]);
  /**
   * The text a recovered recording had when its session ended, shown with the ready recording
   * until it is transcribed or goes; empty otherwise.
   */
  readonly soFar = createStore<LiveLine[]>([]);
  /** Whether the recording being made is transcribed while it is made. */
  readonly active = createStore(false);
  readonly #tracks = new Set<string>();
  #meeting = false;
  #told = new Set<string>();

  constructor(private readonly deps: LiveTranscriptionDeps) {}

  /** Follows the core's live events until the returned function is called. */
  listen(): () => void {
    const stops = [
      this.deps.listen("live-transcript-segment", (update) => this.lines.update((lines) => applyUpdate(lines, update, this.#meeting))),
      this.deps.listen("live-transcription-paused", (pause) => this.#paused(pause.reason, pause.message)),
    ];
    return () => stops.forEach((stop) => stop());
  }

  /** A new recording starts: the lines and the notices of the last one go. */
  reset(meeting: boolean): void {
    this.#meeting = meeting;
    this.#told.clear();
    this.lines.set([]);
    this.soFar.set([]);
    this.active.set(false);
  }

  /** A recovered recording's segments that were transcribed before its session ended. */
  showSoFar(segments: readonly LiveSegmentUpdate[], meeting: boolean): void {
    this.soFar.set(segments.reduce<LiveLine[]>((lines, segment) => applyUpdate(lines, segment, meeting), []));
  }

  /** A recording was transcribed: its whole text is in the editor now. */
  transcribed(): void {
    this.soFar.set([]);
  }

  /** Starts transcribing a track the core records, when the core has live transcription on. */
  async begin(path: string, track: LiveTrack, startedAtEpochMs: number): Promise<void> {
    const service = this.#service();
    if (!service) return;
    try {
      const started = await this.deps.invoke("start_live_transcription", { path, track, startedAtEpochMs, ...service });
      if (!started) return;
      this.#tracks.add(path);
      this.active.set(true);
    } catch (error) {
      // The recording goes on; it is transcribed after Stop as any other.
      this.deps.logError("Live transcription could not start:", error);
    }
  }

  /** Whether the recording at `path` was transcribed while it was recorded. */
  covers(path: string): boolean {
    return this.#tracks.has(path);
  }

  /** The track's transcript: what is still missing is sent now, with the settings of now. */
  async finish(path: string): Promise<Transcript> {
    const service = this.#service();
    if (service) await this.deps.invoke("resume_live_transcription", service);
    return await this.deps.invoke("finish_live_transcription", { path });
  }

  /** Both tracks' transcripts on the time line of their mix: what is still missing is sent now, the tracks side by side. */
  async finishMeeting({ microphonePath, systemPath, sysLeadMs }: MeetingTracks): Promise<{ microphone: Transcript; other: Transcript }> {
    const service = this.#service();
    if (service) await this.deps.invoke("resume_live_transcription", service);
    return await this.deps.invoke("finish_live_meeting_transcription", { micPath: microphonePath, systemPath, sysLeadMs });
  }

  /** The recording at `path` is transcribed or discarded. */
  forget(path: string): void {
    this.#tracks.delete(path);
    this.soFar.set([]);
  }

  #service() {
    const credential = this.deps.credential();
    if (!credential?.apiKey) return null;
    return {
      provider: PROVIDER,
      model: MODEL,
      apiKey: credential.apiKey,
      endpoint: credential.endpoint === "" ? null : credential.endpoint,
      language: this.deps.language(),
    };
  }

  // One notice per reason and recording, though each track pauses on its own.
  #paused(reason: string, message: string): void {
    if (this.#told.has(reason)) return;
    this.#told.add(reason);
    if (reason === "credit") return this.deps.notifyWarning(CREDIT_PAUSE_TEXT);
    if (reason !== "language") return;
    this.deps.offer(message, {
      label: USE_ENGLISH_LABEL,
      run: () => {
        void this.#inEnglish();
        return true;
      },
    });
  }

  async #inEnglish(): Promise<void> {
    const unsaved = await this.deps.useEnglish();
    if (unsaved !== null) return this.deps.notifyError(`English could not be saved as the transcription language: ${unsaved}`);
    this.#told.delete("language");
    const service = this.#service();
    if (service) await this.deps.invoke("resume_live_transcription", { ...service, language: "en" }).catch((error: unknown) => this.deps.logError("Live transcription could not resume:", error));
  }
}
