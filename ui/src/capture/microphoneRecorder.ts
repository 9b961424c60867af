import { connectMicrophoneInput } from "./microphoneInput";
import { chooseRecordingFormat, type RecordingFormat } from "./recorderFormat";

export interface RecordedAudio {
  bytes: Uint8Array;
  mimeType: string;
  extension: string;
}

/** What the recorder needs of the web view; the defaults are the page's own. */
export interface MediaEnvironment {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createRecorder(stream: MediaStream, mimeType: string | null): MediaRecorder;
  isTypeSupported(mimeType: string): boolean;
  createAudioContext(): AudioContext;
}

export const browserMedia = (): MediaEnvironment => ({
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createRecorder: (stream, mimeType) => new MediaRecorder(stream, mimeType ? { mimeType } : undefined),
  isTypeSupported: (mimeType) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(mimeType),
  createAudioContext: () => new AudioContext(),
});

export const EMPTY_RECORDING = "The recording is empty — check the microphone.";
export const UNREADABLE_RECORDING = "The recording could not be read — check the microphone.";
const TIME_SLICE_MS = 1000;
// How long a stop waits for the recorder's last data before it takes what has arrived; an engine
// that never says it stopped must not hold the recording hostage.
const STOP_WAIT_MS = 5000;

// The first bytes of each container the recorder may write; anything else is no recording.
const SIGNATURES: Array<[offset: number, bytes: number[]]> = [
  [4, [0x66, 0x74, 0x79, 0x70]], // MP4: "ftyp" box first
  [0, [0x1a, 0x45, 0xdf, 0xa3]], // WebM/Matroska: EBML header
  [0, [0x4f, 0x67, 0x67, 0x53]], // Ogg: "OggS"
];

export function looksLikeRecording(bytes: Uint8Array): boolean {
  return SIGNATURES.some(([offset, signature]) => signature.every((byte, i) => bytes[offset + i] === byte));
}

interface Session {
  stream: MediaStream;
  context: AudioContext;
  analyser: AnalyserNode;
  recorder: MediaRecorder;
  format: RecordingFormat;
  chunks: Blob[];
  /** Settles once the recorder has stopped and handed over its last data. */
  stopped: Promise<void>;
}

/**
 * The web view's microphone recorder. The input is routed through WebAudio to a MediaStreamDestination and
 * that stream is recorded: WebKitGTK's MediaRecorder writes an empty file when it records a
 * PulseAudio microphone track directly unless the track runs at 48 kHz, and the WebAudio graph
 * also feeds the level trace's analyser.
 */
export class MicrophoneRecorder {
  #session: Session | null = null;

  constructor(
    private readonly media: MediaEnvironment = browserMedia(),
    private readonly constraints: MediaTrackConstraints | true = true,
  ) {}

  get running(): boolean {
    return this.#session !== null;
  }

  async start(onFailure: (error: unknown) => void): Promise<void> {
    if (this.#session) throw new Error("The microphone is already recording.");
    const stream = await this.media.getUserMedia({ audio: this.constraints, video: false });
    let context: AudioContext | null = null;
    try {
      context = this.media.createAudioContext();
      const { source, analyser } = await connectMicrophoneInput(context, stream);
      const destination = context.createMediaStreamDestination();
      source.connect(destination);

      const format = chooseRecordingFormat((type) => this.media.isTypeSupported(type));
      const recorder = this.media.createRecorder(destination.stream, format.mimeType);
      const chunks: Blob[] = [];
      // Listened for from the start: a recorder whose track ends may stop before the page asks it to.
      const stopped = new Promise<void>((resolve) => recorder.addEventListener("stop", () => resolve(), { once: true }));
      const session: Session = { stream, context, analyser, recorder, format, chunks, stopped };
      recorder.addEventListener("dataavailable", (event) => {
        if (event.data.size > 0) chunks.push(event.data);
      });
      recorder.addEventListener("error", (event) => {
        if (this.#session === session) onFailure((event as ErrorEvent).error ?? new Error("The recorder failed."));
      });
      for (const track of stream.getAudioTracks()) {
        track.addEventListener("ended", () => {
          if (this.#session === session) onFailure(new Error("The microphone stopped delivering audio."));
        });
      }
      // The time slice keeps chunks coming where the engine honours it; WebKitGTK hands
      // everything over at the stop, so a microphone that stops is stopped, never cancelled.
      recorder.start(TIME_SLICE_MS);
      this.#session = session;
    } catch (error) {
      stream.getTracks().forEach((track) => track.stop());
      void context?.close().catch(() => {});
      throw error;
    }
  }

  /** Fills `samples` with the input's latest time-domain samples; false while not recording. */
  readLevels(samples: Float32Array<ArrayBuffer>): boolean {
    if (!this.#session) return false;
    this.#session.analyser.getFloatTimeDomainData(samples);
    return true;
  }

  /** Ends the recording, also one whose microphone has stopped, and hands over all it recorded. */
  async stop(): Promise<RecordedAudio> {
    const session = this.#session;
    if (!session) throw new Error("The microphone is not recording.");
    // Only this stop may end the session, so that a second call is refused rather than given nothing.
    this.#session = null;
    if (session.recorder.state !== "inactive") session.recorder.stop();
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([session.stopped, new Promise<void>((resolve) => (timer = setTimeout(resolve, STOP_WAIT_MS)))]);
    clearTimeout(timer);
    this.#release(session);
    const mimeType = session.format.mimeType ?? "audio/webm";
    const blob = new Blob(session.chunks, { type: mimeType });
    if (blob.size === 0) throw new Error(EMPTY_RECORDING);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    if (!looksLikeRecording(bytes)) throw new Error(UNREADABLE_RECORDING);
    return { bytes, mimeType, extension: session.format.extension };
  }

  #release(session: Session): void {
    session.stream.getTracks().forEach((track) => track.stop());
    void session.context.close().catch(() => {});
  }
}
