import type { Invoke } from "../api/commands";
import { errorText } from "../shared/errorText";
import type { FinishedRecording, TracedRecorder } from "./captureController";

export type RecorderKind = "core" | "webView";

/**
 * The microphone recorder of this installation: the core's wherever it can capture the microphone,
 * since its file survives a crash; the web view's otherwise. Support is asked once; a recording in
 * progress keeps the recorder it started with.
 */
export class ChosenRecorder implements TracedRecorder {
  #kind: Promise<RecorderKind> | null = null;
  #active: TracedRecorder | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly recorders: Record<RecorderKind, TracedRecorder>,
    private readonly logWarning: (message: string, detail: unknown) => void,
  ) {}

  /** Which recorder records; asks the core the first time only. */
  kind(): Promise<RecorderKind> {
    this.#kind ??= this.invoke("microphone_support", {}).then(
      (support): RecorderKind => (support.supported ? "core" : "webView"),
      (error): RecorderKind => {
        this.logWarning("microphone_support failed; recording in the web view:", errorText(error));
        return "webView";
      },
    );
    return this.#kind;
  }

  async start(onFailure: (error: unknown) => void): Promise<void> {
    const recorder = this.recorders[await this.kind()];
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
