import { CaptureController, type CaptureDeps } from "../../src/capture/captureController";
import { CoreMicrophoneRecorder } from "../../src/capture/coreMicrophoneRecorder";
import type { RecordedAudio } from "../../src/capture/microphoneRecorder";
import { WebViewRecorder } from "../../src/capture/webViewRecorder";
import type { MeetingTracks } from "../../src/transcription/requests";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);
export const fail = (message: string) => new Error(message);
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export const MIC_FILE = "/tmp/taliro_companion_mic.m4a";
export const CORE_MIC_FILE = "/tmp/taliro_companion_core.wav";
export const SYSTEM_FILE = "/tmp/taliro_companion_s_system.wav";
export const MIXED_FILE = "/tmp/taliro_companion_m_meeting.m4a";
export const RECOVERED = {
  path: "",
  sizeBytes: 1,
  modifiedEpochMs: 1,
  durationSeconds: 3,
  meeting: false,
  systemPath: null,
  sysLeadMs: null,
  transcribedSeconds: null,
  textSoFar: [],
};
const AUDIO: RecordedAudio = { bytes: new Uint8Array([1, 2, 3]), mimeType: "audio/mp4", extension: "m4a" };

// A stand-in core, microphone, clock and transcriber; everything the panel does is logged in order.
// The microphone is the web view's (bytes saved through save_temp_audio) or the core's.
export function harness(options: {
  microphone?: "webView" | "core";
  answers?: Record<string, Answer>;
  startFails?: unknown;
  stopFails?: unknown;
  gate?: boolean;
  saveDialog?: string | null | Error;
  holdTranscription?: boolean;
  /** Whether the transcriber holds both tracks of a meeting from transcribing them while recorded. */
  liveMeeting?: boolean;
}) {
  const log: string[] = [];
  const systemTracks: Array<{ path: string; startedAtEpochMs: number }> = [];
  const calls: Array<[string, Record<string, unknown>]> = [];
  let clock = 1_000_000;
  let onFailure: (error: unknown) => void = () => {};
  let tick: () => void = () => {};
  const answers: Record<string, Answer> = {
    save_temp_audio: MIC_FILE,
    system_audio_support: { supported: true, reason: null },
    start_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000 },
    stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000, peak: 0.3 },
    mix_meeting_audio: MIXED_FILE,
    start_microphone_capture: { path: CORE_MIC_FILE, startedAtEpochMs: 1_000_040, source: "alsa_input.usb", warning: null },
    stop_microphone_capture: { path: CORE_MIC_FILE, startedAtEpochMs: 1_000_040, durationMs: 3000, peak: 0.4, endedEarly: null },
    microphone_level: { level: 0.2 },
    ...options.answers,
  };
  const invoke: CaptureDeps["invoke"] = async (name, args) => {
    calls.push([name, args]);
    log.push(name);
    await Promise.resolve();
    const answer = answers[name];
    const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    if (value instanceof Error) throw { type: "TranscriptionError", message: value.message };
    return (value ?? null) as never;
  };
  const listeners = new Map<string, (payload: never) => void>();
  const recorder =
    options.microphone === "core"
      ? new CoreMicrophoneRecorder({
          invoke,
          source: () => "",
          notifyWarning: (text) => log.push(`warning: ${text}`),
          listen: (event, handler) => {
            listeners.set(event, handler as (payload: never) => void);
            return () => listeners.delete(event);
          },
          every: () => () => {},
        })
      : new WebViewRecorder(
          {
            start: async (failure) => {
              if (options.startFails) throw options.startFails;
              onFailure = failure;
              log.push("mic start");
            },
            stop: async () => {
              log.push("mic stop");
              if (options.stopFails) throw options.stopFails;
              return AUDIO;
            },
            readLevels: () => false,
          },
          invoke,
        );
  // A transcription runs until `finishTranscription` when `holdTranscription` is set.
  let finishTranscription: () => void = () => {};
  const transcriber = {
    transcribing: false,
    async run(line: string) {
      log.push(line);
      if (!options.holdTranscription) return;
      transcriber.transcribing = true;
      await new Promise<void>((resolve) => (finishTranscription = resolve));
      transcriber.transcribing = false;
    },
    transcribeFile: (path: string, kind: string) => transcriber.run(`transcribe ${kind} ${path}`),
    transcribeMeeting: (path: string) => transcriber.run(`transcribe meeting ${path}`),
    coversMeeting: () => options.liveMeeting ?? false,
    transcribeLiveMeeting: (tracks: MeetingTracks, again: () => Promise<unknown>) => {
      transcriber.again = again;
      return transcriber.run(`transcribe live meeting ${tracks.microphonePath} ${tracks.systemPath} ${tracks.sysLeadMs}`);
    },
    /** What the last live meeting transcription would send again after a failure. */
    again: (): Promise<unknown> => Promise.resolve(),
    forget: (path: string) => log.push(`forget ${path}`),
  };
  const deps: CaptureDeps = {
    invoke,
    recorder,
    transcriber,
    creditGate: () => options.gate ?? true,
    saveDialog: async (defaultPath) => {
      log.push(`save dialog ${defaultPath}`);
      if (options.saveDialog instanceof Error) throw options.saveDialog;
      return options.saveDialog === undefined ? "/home/me/copy.m4a" : options.saveDialog;
    },
    notifyError: (text) => log.push(`error: ${text}`),
    notifyWarning: (text) => log.push(`warning: ${text}`),
    notifySuccess: (text) => log.push(`success: ${text}`),
    logError: (message) => log.push(`log: ${message}`),
    userAgent: "Mozilla/5.0 (X11; Linux x86_64)",
    now: () => clock,
    every: (_ms, fn) => {
      tick = fn;
      return () => (tick = () => {});
    },
    meetingStarted: (path, startedAtEpochMs) => systemTracks.push({ path, startedAtEpochMs }),
  };
  const panel = new CaptureController(deps);
  return {
    panel,
    log,
    calls,
    args: (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a),
    advance: (ms: number) => {
      clock += ms;
      tick();
    },
    breakMicrophone: (error: unknown) => onFailure(error),
    emit: (event: string, payload: unknown) => listeners.get(event)?.(payload as never),
    finishTranscription: () => finishTranscription(),
    transcriber,
    /** The system tracks the panel said had begun. */
    systemTracks,
  };
}

export async function meeting(h: ReturnType<typeof harness>) {
  await h.panel.loadSupport();
  await h.panel.recordMeeting();
}
