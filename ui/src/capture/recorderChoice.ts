import type { Invoke } from "../api/commands";
import { errorText } from "../shared/errorText";
import type { FinishedRecording, TracedRecorder } from "./captureController";

export type RecorderSide = "core" | "webView";

/**
 * The microphone recorder of this installation: the core's wherever it can capture the microphone,
 * since its file survives a crash; the web view's otherwise. Support is asked once; a recording in
 * progress keeps the recorder it started with.
 */
export class ChosenRecorder implements TracedRecorder {
  #side: Promise<RecorderSide> | null = null;
  #active: TracedRecorder | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly recorders: Record<RecorderSide, TracedRecorder>,
    private readonly logWarning: (message: string, detail: unknown) => void,
  ) {}

  /** Which side records; asks the core the first time only. */
  side(): Promise<RecorderSide> {
    this.#side ??= this.invoke("microphone_support", {}).then(
      (support): RecorderSide => (support.supported ? "core" : "webView"),
      (error): RecorderSide => {
        this.logWarning("microphone_support failed; recording in the web view:", errorText(error));
        return "webView";
      },
    );
    return this.#side;
  }

  async start(onFailure: (error: unknown) => void): Promise<void> {
    const recorder = this.recorders[await this.side()];
    await recorder.start(onFailure);
    this.#active = recorder;
  }

  stop(): Promise<FinishedRecording> {
    if (!this.#active) return Promise.reject(new Error("The microphone is not recording."));
    return this.#active.stop();
  }

  levels(): ArrayLike<number> | null {
    return this.#active?.levels() ?? null;
  }
}
