import type { EventName, EventPayloads, Invoke } from "../api/commands";
import type { FinishedRecording, TracedRecorder } from "./captureController";
import { EMPTY_RECORDING } from "./microphoneRecorder";

export interface CoreRecorderDeps {
  invoke: Invoke;
  /** The configured input source's name; "" for the default one. */
  source(): string;
  notifyWarning(text: string): void;
  /** Subscribes to one of the core's events; the returned function unsubscribes. */
  listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void;
  /** Calls `tick` every `ms` until the returned function is called. */
  every(ms: number, tick: () => void): () => void;
  /** Told of each capture that began, with its file and its first sample's time. */
  started?(path: string, startedAtEpochMs: number): void;
}

/**
 * Ten level readings a second: each is a call through the bridge, and each new one redraws the
 * trace, so twenty cost twice as much for a trace a person sees no better.
 */
const LEVEL_POLL_MS = 100;
/** How many readings the trace shows: the last two seconds. */
export const TRACE_READINGS = 20;

const ignore = (): void => {};

/**
 * The microphone recorded by the core: the audio is on disk from the first second, so a crash of
 * the application loses at most the last moments, and its start time is taken on the same clock
 * as the system-audio capture's. A capture that ends by itself (the microphone unplugged) is
 * reported through the core's "microphone-ended" event; one that follows a new default microphone
 * says so with "microphone-switched".
 */
export class CoreMicrophoneRecorder implements TracedRecorder {
  #running = false;
  #stopPolling: () => void = ignore;
  #readings: number[] = [];
  #reading = false;
  #unlisten: Array<() => void> = [];

  constructor(private readonly deps: CoreRecorderDeps) {}

  async start(onFailure: (error: unknown) => void): Promise<void> {
    if (this.#running) throw new Error("The microphone is already recording.");
    const source = this.deps.source();
    // Listening first, so that a capture ending at once is not missed.
    this.#unlisten = [
      this.deps.listen("microphone-ended", (ended) => {
        if (this.#running) onFailure(new Error(ended.message));
      }),
      this.deps.listen("microphone-switched", (switched) => {
        if (this.#running) this.deps.notifyWarning(switched.message);
      }),
    ];
    let started;
    try {
      started = await this.deps.invoke("start_microphone_capture", { source: source === "" ? null : source });
    } catch (error) {
      this.#stopListening();
      throw error;
    }
    this.#running = true;
    this.#readings = [];
    if (started.warning) this.deps.notifyWarning(started.warning);
    this.deps.started?.(started.path, started.startedAtEpochMs);
    this.#stopPolling = this.deps.every(LEVEL_POLL_MS, () => void this.#readLevel());
  }

  async stop(): Promise<FinishedRecording> {
    if (!this.#running) throw new Error("The microphone is not recording.");
    this.#end();
    const stopped = await this.deps.invoke("stop_microphone_capture", {});
    if (stopped.durationMs <= 0) {
      this.deps.invoke("delete_temp_audio", { path: stopped.path }).catch(ignore);
      throw new Error(EMPTY_RECORDING);
    }
    return { path: stopped.path, startedAtEpochMs: stopped.startedAtEpochMs, endedEarly: stopped.endedEarly?.message ?? null };
  }

  /** The recent readings, every other one below the line, so the trace swings with the level. */
  levels(): ArrayLike<number> | null {
    if (!this.#running) return null;
    return this.#readings.map((level, i) => (i % 2 === 0 ? level : -level));
  }

  #end(): void {
    this.#running = false;
    this.#stopPolling();
    this.#stopPolling = ignore;
    this.#stopListening();
  }

  #stopListening(): void {
    this.#unlisten.forEach((unlisten) => unlisten());
    this.#unlisten = [];
  }

  // One reading at a time: a slow answer is skipped over rather than queued behind.
  async #readLevel(): Promise<void> {
    if (this.#reading) return;
    this.#reading = true;
    try {
      const { level } = await this.deps.invoke("microphone_level", {});
      if (!this.#running) return;
      this.#readings.push(Math.max(0, Math.min(1, level)));
      if (this.#readings.length > TRACE_READINGS) this.#readings.shift();
    } catch {
      // A missed reading only leaves a gap in the trace.
    } finally {
      this.#reading = false;
    }
  }
}
