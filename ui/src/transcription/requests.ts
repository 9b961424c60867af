import type { CloudCredential, Invoke, TranscriptOrigin } from "../api/commands";
import { errorText } from "../shared/errorText";
import { isErrorOfKind } from "../shared/taliroError";
import type { ToastAction } from "../shared/toasts";
import { isAudioFile, unsupportedFormatText } from "./audioFiles";
import { formatTranscript, namesSpeakers } from "./formatTranscript";
import { BUILT_IN_LANGUAGES_TEXT, CHOOSE_MODEL_LABEL, isUnsupportedLanguage, USE_ENGLISH_LABEL } from "./languageRefusal";
import { mergeSpeakers } from "./speakerMerge";
import type { Transcript, TranscriptSegment } from "../session/transcript";

export type { CloudCredential, Invoke } from "../api/commands";

/** Where a transcription's audio came from; typed text is never transcribed. */
export type TranscriptionOrigin = Exclude<TranscriptOrigin, "typed">;
export type TranscriptionModel = "transcribing" | "transcribing_diarization";

export interface TranscriptionSettings {
  maxFileSizeMb: number;
  language?: string | null | undefined;
}

/** A meeting's two tracks before their mix, and how far the system track began before the microphone. */
export interface MeetingTracks {
  microphonePath: string;
  systemPath: string;
  sysLeadMs: number;
}

/** Recordings the core transcribed while they were made. */
export interface LiveTranscripts {
  covers(path: string): boolean;
  /** The recording's transcript, sending only what the core does not hold yet. */
  finish(path: string): Promise<Transcript>;
  /** Both tracks' transcripts on the time line of their mix, each sending only what it still misses. */
  finishMeeting(tracks: MeetingTracks): Promise<{ microphone: Transcript; other: Transcript }>;
  forget(path: string): void;
  /** The capture panel's recording was transcribed and its text handed to the session. */
  transcribed(): void;
}

export interface TranscriptionDeps {
  invoke: Invoke;
  live?: LiveTranscripts;
  /** The installation's cloud credential; null until registration is done. */
  credential(): CloudCredential | null;
  /** The credit gate: false (after opening the out-of-credit dialog) when the account is out of credit. */
  creditGate(): boolean | Promise<boolean>;
  settings(): TranscriptionSettings;
  /** Hands finished transcript text to the session, with the timed segments it was formatted from. */
  deliver(text: string, origin: TranscriptionOrigin, segments?: TranscriptSegment[]): void;
  notifyError(text: string): void;
  /** Raises an error notice with a button for each action; the function it answers takes the buttons off. */
  offer(text: string, ...actions: [ToastAction, ...ToastAction[]]): () => void;
  /** Whether Settings offers Models: the application's own local service transcribes. */
  modelsOffered(): boolean;
  /** Opens Settings at Models. */
  chooseModel(): void;
  notifyWarning(text: string): void;
  notifySuccess(text: string): void;
  logError(message: string, detail: unknown): void;
  /** Makes English the transcription language, as Settings would; null once saved, else why it was not. */
  useEnglish(): Promise<string | null>;
  /**
   * Why the control that sends files of `origin` (the capture panel, or the file intake for
   * uploads) may not send one now, in the words it uses; null when it may.
   */
  refusal(origin: TranscriptionOrigin): string | null;
  /**
   * Called when a transcription starts (true, with whether it is a meeting's two halves) and when
   * it ends, whichever way (false).
   */
  transcribingChanged(transcribing: boolean, meeting: boolean): void;
}

const PROVIDER = "taliro-cloud";
export const CONNECTING_TEXT = "Connecting to Taliro Cloud…";
export const ALREADY_TRANSCRIBING = "Already transcribing — please wait";
export const NO_SPEAKERS_TEXT = "This transcription model does not tell voices apart, so the transcript has no speakers.";

// One file sent to transcription, as a failure needs it: to log, and to offer it again.
interface Sending {
  path: string;
  origin: TranscriptionOrigin;
  failureLog: string;
  /** The same request once more. */
  again(): Promise<unknown>;
}

/**
 * The transcription requests of the page: a recording or file as one text, or a two-track meeting
 * as two halves merged with speaker labels. Each operation resolves true when text was handed to
 * the session; every failure has already been raised as an error notice. One runs at a time: a
 * request made while another is admitted or running does nothing.
 */
export class TranscriptionRequests {
  #claimed = false;
  // The "Use English" offers on screen, by the file each would send again.
  readonly #offers = new Map<string, () => void>();

  constructor(private readonly deps: TranscriptionDeps) {}

  /** A transcription is admitted or running. */
  get transcribing(): boolean {
    return this.#claimed;
  }

  /** The file `path` was discarded: no notice offers to send it again. */
  forget(path: string): void {
    this.#withdrawOffer(path);
    this.deps.live?.forget(path);
  }

  async transcribeFile(
    filePath: string,
    origin: "mic" | "upload",
    model: TranscriptionModel = "transcribing",
  ): Promise<boolean> {
    return this.#exclusive(async () => {
      const credential = await this.#admit();
      if (!credential) return false;
      if (!isAudioFile(filePath)) {
        this.deps.notifyError(unsupportedFormatText(filePath));
        return false;
      }
      const again = () => this.transcribeFile(filePath, origin, model);
      return this.#run({ path: filePath, origin, failureLog: "Transcription failed:", again }, async () => {
        const transcript = await this.#transcribe(credential, filePath, model);
        const delivered = this.#handOver(formatTranscript(transcript), origin, origin === "mic" ? "Transcription complete" : "Upload transcribed", transcript.segments);
        // Told once for the whole file, however many parts the core sent it in.
        if (delivered && model === "transcribing_diarization" && !namesSpeakers(transcript)) {
          this.deps.notifyWarning(NO_SPEAKERS_TEXT);
        }
        return delivered;
      });
    });
  }

  async transcribeMeeting(mixedPath: string): Promise<boolean> {
    return this.#exclusive(async () => {
      const credential = await this.#admit();
      if (!credential) return false;
      const again = () => this.transcribeMeeting(mixedPath);
      const sending: Sending = { path: mixedPath, origin: "meeting", failureLog: "Meeting transcription failed:", again };
      return this.#run(sending, () => this.#meeting(credential, mixedPath));
    });
  }

  /** Whether both tracks of a meeting were transcribed while they were recorded. */
  coversMeeting(tracks: MeetingTracks): boolean {
    const live = this.deps.live;
    return live !== undefined && live.covers(tracks.microphonePath) && live.covers(tracks.systemPath);
  }

  /**
   * A meeting's transcript from what its tracks' live transcription holds, the rest sent now,
   * before the tracks are mixed; `again` sends the recording once more after a failure.
   */
  async transcribeLiveMeeting(tracks: MeetingTracks, again: () => Promise<unknown>): Promise<boolean> {
    const live = this.deps.live;
    if (!live) return false;
    return this.#exclusive(async () => {
      if (!(await this.#admit())) return false;
      const sending: Sending = { path: tracks.microphonePath, origin: "meeting", failureLog: "Meeting transcription failed:", again };
      return this.#run(sending, async () => {
        const { microphone, other } = await live.finishMeeting(tracks);
        return this.#handOverMeeting(microphone, other);
      });
    });
  }

  async #meeting(credential: CloudCredential, mixedPath: string): Promise<boolean> {
    const split = await this.deps.invoke("split_meeting_audio", { mixedPath });
    // Both halves are awaited to the end before their files go, even when one has failed.
    const halves = await Promise.allSettled([
      this.#transcribe(credential, split.localPath, "transcribing"),
      this.#transcribe(credential, split.remotePath, "transcribing"),
    ]);
    await Promise.allSettled([split.localPath, split.remotePath].map((path) => this.deps.invoke("delete_temp_audio", { path })));
    const transcriptOf = (half: PromiseSettledResult<Transcript>) => {
      if (half.status === "rejected") throw half.reason;
      return half.value;
    };
    return this.#handOverMeeting(transcriptOf(halves[0]), transcriptOf(halves[1]));
  }

  #handOverMeeting(microphone: Transcript, other: Transcript): boolean {
    const merged = mergeSpeakers(microphone, other);
    return this.#handOver(formatTranscript(merged), "meeting", "Meeting transcription complete", merged.segments);
  }

  // Runs one request while no other is admitted or running; a request meanwhile does nothing.
  async #exclusive(request: () => Promise<boolean>): Promise<boolean> {
    if (this.#claimed) return false;
    this.#claimed = true;
    try {
      return await request();
    } finally {
      this.#claimed = false;
    }
  }

  // The credit gate, then the credential and its key; the credential when all pass.
  async #admit(): Promise<CloudCredential | null> {
    if (!(await this.deps.creditGate())) return null;
    const credential = this.deps.credential();
    if (!credential) {
      this.deps.notifyError(CONNECTING_TEXT);
      return null;
    }
    if (!credential.apiKey) {
      this.deps.notifyError(`Please provide an API key for ${PROVIDER} in the settings to use transcription.`);
      return null;
    }
    return credential;
  }

  async #run(sending: Sending, work: () => Promise<boolean>): Promise<boolean> {
    this.deps.transcribingChanged(true, sending.origin === "meeting");
    try {
      const delivered = await work();
      // Transcribed: there is nothing left to send again.
      this.#withdrawOffer(sending.path);
      if (delivered && sending.origin !== "upload") this.deps.live?.transcribed();
      return delivered;
    } catch (error) {
      this.deps.logError(sending.failureLog, error);
      if (isUnsupportedLanguage(error)) {
        this.#offerEnglish(sending);
      } else {
        // A file that is gone cannot be sent again.
        if (isErrorOfKind(error, "FileNotFound")) this.#withdrawOffer(sending.path);
        this.deps.notifyError(errorText(error));
      }
      return false;
    } finally {
      this.deps.transcribingChanged(false, false);
    }
  }

  // The language refused by the built-in recogniser: a notice offers to make English the setting
  // and send the same file again, through the gate of the control that sent it, as long as that
  // file is there to send; or, where Settings offers Models, to choose a model that understands
  // the language.
  #offerEnglish(sending: Sending): void {
    this.#withdrawOffer(sending.path);
    const useEnglish: ToastAction = {
      label: USE_ENGLISH_LABEL,
      run: () => {
        const refusal = this.#refusal(sending.origin);
        if (refusal !== null) {
          this.deps.notifyError(refusal);
          return false;
        }
        this.#offers.delete(sending.path);
        void this.#inEnglish(sending);
        return true;
      },
    };
    const chooseModel: ToastAction = {
      label: CHOOSE_MODEL_LABEL,
      run: () => {
        this.#offers.delete(sending.path);
        this.deps.chooseModel();
        return true;
      },
    };
    const withdraw = this.deps.modelsOffered()
      ? this.deps.offer(BUILT_IN_LANGUAGES_TEXT, useEnglish, chooseModel)
      : this.deps.offer(BUILT_IN_LANGUAGES_TEXT, useEnglish);
    this.#offers.set(sending.path, withdraw);
  }

  async #inEnglish(sending: Sending): Promise<void> {
    const unsaved = await this.deps.useEnglish();
    if (unsaved !== null) return this.deps.notifyError(`English could not be saved as the transcription language: ${unsaved}`);
    // The control may have become busy while the setting was saved.
    const refusal = this.#refusal(sending.origin);
    if (refusal !== null) return this.deps.notifyError(refusal);
    await sending.again();
  }

  #refusal(origin: TranscriptionOrigin): string | null {
    return this.#claimed ? ALREADY_TRANSCRIBING : this.deps.refusal(origin);
  }

  #withdrawOffer(path: string): void {
    this.#offers.get(path)?.();
    this.#offers.delete(path);
  }

  async #transcribe(credential: CloudCredential, filePath: string, model: TranscriptionModel): Promise<Transcript> {
    if (this.deps.live?.covers(filePath)) return await this.deps.live.finish(filePath);
    const { maxFileSizeMb, language } = this.deps.settings();
    return await this.deps.invoke("transcribe_audio", {
      provider: PROVIDER,
      model,
      apiKey: credential.apiKey,
      endpoint: credential.endpoint === "" ? null : credential.endpoint,
      filePath,
      maxFileSizeMb,
      language: language ? language : null,
    });
  }

  // An empty answer adds nothing to the editor and raises nothing.
  #handOver(text: string, origin: TranscriptionOrigin, success: string, segments: TranscriptSegment[]): boolean {
    if (text.trim() === "") return false;
    this.deps.deliver(text, origin, segments);
    this.deps.notifySuccess(success);
    return true;
  }
}
