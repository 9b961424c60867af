import type { CloudCredential, Invoke, TranscriptOrigin } from "../api/commands";
import { errorText } from "../shared/errorText";
import type { ToastAction } from "../shared/toasts";
import { isAudioFile, unsupportedFormatText } from "./audioFiles";
import { formatTranscript } from "./formatTranscript";
import { isUnsupportedLanguage, USE_ENGLISH_LABEL } from "./languageRefusal";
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

export interface TranscriptionDeps {
  invoke: Invoke;
  /** The installation's cloud credential; null until registration is done. */
  credential(): CloudCredential | null;
  /** The credit gate: false (after opening the out-of-credit dialog) when the account is out of credit. */
  creditGate(): boolean | Promise<boolean>;
  settings(): TranscriptionSettings;
  /** Hands finished transcript text to the session, with the timed segments it was formatted from. */
  deliver(text: string, origin: TranscriptionOrigin, segments?: TranscriptSegment[]): void;
  /** Raises an error notice, with a button for `action` when one is given. */
  notifyError(text: string, action?: ToastAction): void;
  notifySuccess(text: string): void;
  logError(message: string, detail: unknown): void;
  /** Makes English the transcription language, as Settings would; false when it was not saved. */
  useEnglish(): Promise<boolean>;
  /**
   * Called when a transcription starts (true, with whether it is a meeting's two halves) and when
   * it ends, whichever way (false).
   */
  transcribingChanged(transcribing: boolean, meeting: boolean): void;
}

const PROVIDER = "taliro-cloud";
export const CONNECTING_TEXT = "Connecting to Taliro Cloud…";

/**
 * The transcription requests of the page: a recording or file as one text, or a two-track meeting
 * as two halves merged with speaker labels. Each operation resolves true when text was handed to
 * the session; every failure has already been raised as an error notice. One runs at a time: a
 * request made while another is admitted or running does nothing.
 */
export class TranscriptionRequests {
  #transcribing = false;
  #claimed = false;

  constructor(private readonly deps: TranscriptionDeps) {}

  get transcribing(): boolean {
    return this.#transcribing;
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
      return this.#run("Transcription failed:", false, again, async () => {
        const transcript = await this.#transcribe(credential, filePath, model);
        return this.#handOver(formatTranscript(transcript), origin, origin === "mic" ? "Transcription complete" : "Upload transcribed", transcript.segments);
      });
    });
  }

  async transcribeMeeting(mixedPath: string): Promise<boolean> {
    return this.#exclusive(async () => {
      const credential = await this.#admit();
      if (!credential) return false;
      const again = () => this.transcribeMeeting(mixedPath);
      return this.#run("Meeting transcription failed:", true, again, () => this.#meeting(credential, mixedPath));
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
    const microphone = transcriptOf(halves[0]);
    const other = transcriptOf(halves[1]);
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

  // `again` repeats the whole request, for a notice that offers to try once more in English.
  async #run(failureLog: string, meeting: boolean, again: () => Promise<boolean>, work: () => Promise<boolean>): Promise<boolean> {
    this.#setTranscribing(true, meeting);
    try {
      return await work();
    } catch (error) {
      this.deps.logError(failureLog, error);
      this.deps.notifyError(errorText(error), isUnsupportedLanguage(error) ? this.#inEnglish(again) : undefined);
      return false;
    } finally {
      this.#setTranscribing(false, false);
    }
  }

  // The language refused, the same recording is transcribed again once English is the setting.
  #inEnglish(again: () => Promise<boolean>): ToastAction {
    return {
      label: USE_ENGLISH_LABEL,
      run: () => {
        void (async () => {
          if (await this.deps.useEnglish()) await again();
        })();
      },
    };
  }

  #setTranscribing(transcribing: boolean, meeting: boolean): void {
    this.#transcribing = transcribing;
    this.deps.transcribingChanged(transcribing, meeting);
  }

  async #transcribe(credential: CloudCredential, filePath: string, model: TranscriptionModel): Promise<Transcript> {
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
