import type { Invoke } from "../api/commands";
import { errorText } from "../shared/errorText";
import { bytesToBase64 } from "./base64";
import type { FinishedRecording, TracedRecorder } from "./captureController";
import { EMPTY_RECORDING } from "./microphoneRecorder";
import type { PcmCapture } from "./pcmMicrophone";
import { PcmPieces } from "./pcmPieces";

const TRACE_SAMPLES = 1024;

/** Opens the microphone: samples to `onSamples` until the capture is closed. */
export type OpenMicrophone = (onSamples: (samples: Float32Array) => void, onFailure: (error: unknown) => void) => Promise<PcmCapture>;

interface Session {
  capture: PcmCapture;
  pieces: PcmPieces;
  path: string;
  startedAtEpochMs: number;
  sequence: number;
  /** Every piece so far, sent one after the other. */
  sent: Promise<void>;
  /** The first piece that could not be written; nothing is sent after it. */
  failure: unknown;
}

const ignore = (): void => {};

const writeFailure = (error: unknown) => new Error(`The recording could not be written: ${errorText(error)}`);

/**
 * The web view's recorder as the panel drives it: the microphone's samples go to the core about
 * once a second, each piece appended to a WAV file in the recordings directory, so a crash or a
 * reload keeps all but the last second, and a stop has only that second left to send.
 */
export class StreamedRecorder implements TracedRecorder {
  readonly #samples = new Float32Array(TRACE_SAMPLES);
  #session: Session | null = null;

  constructor(
    private readonly openMicrophone: OpenMicrophone,
    private readonly invoke: Invoke,
  ) {}

  async start(onFailure: (error: unknown) => void): Promise<void> {
    if (this.#session) throw new Error("The microphone is already recording.");
    let session: Session | null = null;
    // Samples that come before the core has made the file wait in the first piece.
    const early: Float32Array[] = [];
    const capture = await this.openMicrophone(
      (samples) => (session ? this.#take(session, samples, onFailure) : early.push(samples)),
      (error) => {
        if (this.#session === session) onFailure(error);
      },
    );
    let started;
    try {
      started = await this.invoke("start_streamed_recording", { sampleRate: capture.sampleRate });
    } catch (error) {
      await capture.close();
      throw error;
    }
    session = {
      capture,
      pieces: new PcmPieces(capture.sampleRate),
      path: started.path,
      startedAtEpochMs: started.startedAtEpochMs,
      sequence: 0,
      sent: Promise.resolve(),
      failure: null,
    };
    this.#session = session;
    for (const samples of early) this.#take(session, samples, onFailure);
  }

  async stop(): Promise<FinishedRecording> {
    const session = this.#session;
    if (!session) throw new Error("The microphone is not recording.");
    // Only this stop may end the session, so that a second call is refused rather than given nothing.
    this.#session = null;
    await session.capture.close();
    const last = session.pieces.drain();
    if (last) this.#send(session, last, ignore);
    await session.sent;
    const path = session.path;
    const finished = await this.invoke("finish_streamed_recording", { path });
    if (finished.durationMs <= 0) {
      this.invoke("delete_temp_audio", { path }).catch(ignore);
      throw new Error(EMPTY_RECORDING);
    }
    // A last piece that failed during the stop was told to no one yet.
    const endedEarly = session.failure ? writeFailure(session.failure).message : null;
    return { path, startedAtEpochMs: session.startedAtEpochMs, endedEarly };
  }

  levels(): ArrayLike<number> | null {
    if (!this.#session) return null;
    this.#session.capture.readLevels(this.#samples);
    return this.#samples;
  }

  #take(session: Session, samples: Float32Array, onFailure: (error: unknown) => void): void {
    for (const piece of session.pieces.push(samples)) this.#send(session, piece, onFailure);
  }

  // Pieces go one at a time, in order; after a failed one the rest stay unsent, and the recording
  // ends with what the file holds.
  #send(session: Session, piece: Uint8Array, onFailure: (error: unknown) => void): void {
    const sequence = session.sequence++;
    session.sent = session.sent.then(async () => {
      if (session.failure) return;
      try {
        await this.invoke("append_streamed_recording", { path: session.path, sequence, pcmBase64: bytesToBase64(piece) });
      } catch (error) {
        session.failure = error;
        onFailure(writeFailure(error));
      }
    });
  }
}
