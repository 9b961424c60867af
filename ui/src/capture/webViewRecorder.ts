import type { Invoke } from "../api/commands";
import { bytesToBase64 } from "./base64";
import type { FinishedRecording, TracedRecorder } from "./captureController";
import type { MicrophoneRecorder } from "./microphoneRecorder";

const TRACE_SAMPLES = 1024;

/**
 * The web view's recorder as the panel drives it: the whole recording is handed to the core as a
 * temporary file once it stops.
 */
export class WebViewRecorder implements TracedRecorder {
  readonly #samples = new Float32Array(TRACE_SAMPLES);

  constructor(
    private readonly microphone: Pick<MicrophoneRecorder, "start" | "stop" | "readLevels">,
    private readonly invoke: Invoke,
  ) {}

  start(onFailure: (error: unknown) => void): Promise<void> {
    return this.microphone.start(onFailure);
  }

  async stop(): Promise<FinishedRecording> {
    const audio = await this.microphone.stop();
    const path = await this.invoke("save_temp_audio", { audioBase64: bytesToBase64(audio.bytes), extension: audio.extension });
    return { path, startedAtEpochMs: null };
  }

  levels(): ArrayLike<number> | null {
    return this.microphone.readLevels(this.#samples) ? this.#samples : null;
  }
}
