// The microphone's samples in the web view, as they are recorded: an AudioWorklet where the web
// view can load its module, a ScriptProcessorNode otherwise. WebKitGTK's MediaRecorder hands its
// data over only at the stop, so the page takes the samples itself.
import { connectMicrophoneInput } from "./microphoneInput";
import workletUrl from "./pcmCaptureWorklet.ts?worker&url";

/** What the capture needs of the web view; the defaults are the page's own. */
export interface PcmEnvironment {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createAudioContext(): AudioContext;
  /** Null where the web view has no AudioWorklet. */
  createWorkletNode: ((context: AudioContext, name: string, options: AudioWorkletNodeOptions) => AudioWorkletNode) | null;
  /** The worklet module's address, a script of the page's own origin. */
  workletUrl: string;
  /** Tells which processor records, and why the worklet does not. */
  note(message: string, detail?: unknown): void;
}

export const browserPcm = (note: PcmEnvironment["note"]): PcmEnvironment => ({
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createAudioContext: () => new AudioContext(),
  createWorkletNode:
    typeof AudioWorkletNode === "undefined" ? null : (context, name, options) => new AudioWorkletNode(context, name, options),
  workletUrl,
  note,
});

/** Whether this web view can take the microphone's samples at all. */
export function canCapturePcm(): boolean {
  return typeof AudioContext !== "undefined" && typeof AudioContext.prototype.createScriptProcessor === "function";
}

export type PcmProcessor = "worklet" | "scriptProcessor";

/** A running capture of the microphone. */
export interface PcmCapture {
  readonly sampleRate: number;
  readonly processor: PcmProcessor;
  /** Fills `samples` with the input's latest time-domain samples for the level trace. */
  readLevels(samples: Float32Array<ArrayBuffer>): void;
  /** Hands over the samples still on their way, then releases the microphone. */
  close(): Promise<void>;
}

const WORKLET_NAME = "pcm-capture";
const SCRIPT_PROCESSOR_SAMPLES = 4096;
// How long a stop waits for the worklet's last samples; a context that stopped running sends none.
const FLUSH_WAIT_MS = 500;

/**
 * Opens the microphone and delivers its mono samples to `onSamples`, in order, until close().
 * `onFailure` reports a microphone that stops delivering, once.
 */
export async function openPcmMicrophone(
  env: PcmEnvironment,
  constraints: MediaTrackConstraints | true,
  onSamples: (samples: Float32Array) => void,
  onFailure: (error: unknown) => void,
): Promise<PcmCapture> {
  const stream = await env.getUserMedia({ audio: constraints, video: false });
  let context: AudioContext | null = null;
  try {
    context = env.createAudioContext();
    const { source, analyser } = await connectMicrophoneInput(context, stream);
    const connected = await connectProcessor(env, context, source, onSamples);
    let open = true;
    for (const track of stream.getAudioTracks()) {
      track.addEventListener("ended", () => {
        if (open) onFailure(new Error("The microphone stopped delivering audio."));
      });
    }
    const running = context;
    return {
      sampleRate: running.sampleRate,
      processor: connected.processor,
      readLevels: (samples) => analyser.getFloatTimeDomainData(samples),
      close: async () => {
        open = false;
        await connected.flush();
        connected.node.disconnect();
        stream.getTracks().forEach((track) => track.stop());
        await running.close().catch(() => {});
      },
    };
  } catch (error) {
    stream.getTracks().forEach((track) => track.stop());
    void context?.close().catch(() => {});
    throw error;
  }
}

interface ConnectedProcessor {
  processor: PcmProcessor;
  node: AudioNode;
  flush(): Promise<void>;
}

async function connectProcessor(
  env: PcmEnvironment,
  context: AudioContext,
  source: MediaStreamAudioSourceNode,
  onSamples: (samples: Float32Array) => void,
): Promise<ConnectedProcessor> {
  const worklet = await workletProcessor(env, context, onSamples);
  // Connected to the output so that the engine runs it; it writes nothing there, so nothing is heard.
  const connect = (node: AudioNode) => {
    source.connect(node);
    node.connect(context.destination);
  };
  if (worklet) {
    connect(worklet.node);
    return worklet;
  }
  const node = context.createScriptProcessor(SCRIPT_PROCESSOR_SAMPLES, 1, 1);
  node.onaudioprocess = (event) => onSamples(event.inputBuffer.getChannelData(0).slice());
  connect(node);
  return { processor: "scriptProcessor", node, flush: async () => {} };
}

async function workletProcessor(
  env: PcmEnvironment,
  context: AudioContext,
  onSamples: (samples: Float32Array) => void,
): Promise<ConnectedProcessor | null> {
  if (!env.createWorkletNode || !context.audioWorklet) {
    env.note("This web view has no AudioWorklet; recording through a ScriptProcessorNode.");
    return null;
  }
  let node: AudioWorkletNode;
  try {
    await context.audioWorklet.addModule(env.workletUrl);
    node = env.createWorkletNode(context, WORKLET_NAME, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      channelCount: 1,
      channelCountMode: "explicit",
    });
  } catch (error) {
    env.note("The AudioWorklet could not be loaded; recording through a ScriptProcessorNode:", error);
    return null;
  }
  let flushed: (() => void) | null = null;
  node.port.onmessage = (event: MessageEvent<Float32Array | "flushed">) => {
    if (event.data === "flushed") flushed?.();
    else onSamples(event.data);
  };
  const flush = async () => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    await new Promise<void>((resolve) => {
      flushed = resolve;
      timer = setTimeout(resolve, FLUSH_WAIT_MS);
      node.port.postMessage("flush");
    });
    clearTimeout(timer);
  };
  return { processor: "worklet", node, flush };
}
