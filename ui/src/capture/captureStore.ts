// The capture panel's controller and microphone, wired to the page's stores and the window's
// services, and the recording offered for recovery.
import type { RecoverableRecording } from "../api/commands";
import type { AccountStore } from "../credit/accountStore";
import { microphoneSource, transcribeWhileRecording } from "../settings/config";
import type { ConfigStore } from "../settings/configStore";
import { handOverToCore } from "../settings/handOver";
import type { Bridge } from "../shared/bridge";
import { log } from "../shared/logger";
import { createStore } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import type { TranscriptionRequests } from "../transcription/requests";
import { CaptureController } from "./captureController";
import { refusalOf } from "./capturePhase";
import { CoreMicrophoneRecorder } from "./coreMicrophoneRecorder";
import type { LiveTranscription } from "../transcription/liveTranscription";
import { MicrophoneRecorder } from "./microphoneRecorder";
import { browserPcm, canCapturePcm, openPcmMicrophone } from "./pcmMicrophone";
import { ChosenRecorder } from "./recorderChoice";
import { StreamedRecorder } from "./streamedRecorder";
import { WebViewRecorder } from "./webViewRecorder";

const every = (ms: number, tick: () => void) => {
  const timer = setInterval(tick, ms);
  return () => clearInterval(timer);
};

export type CaptureStore = ReturnType<typeof createCaptureStore>;

declare module "../shared/storesContext" {
  interface Stores {
    capture: CaptureStore;
  }
}

export function createCaptureStore(deps: {
  bridge: Bridge;
  account: AccountStore;
  config: ConfigStore;
  toasts: Toasts;
  transcriber: TranscriptionRequests;
  live: LiveTranscription;
}) {
  const { bridge, account, config, toasts, transcriber, live } = deps;
  /** Whether the core transcribes its recordings while they are made, as it last said. */
  const liveEnabled = createStore(false);
  const invoke = bridge.call;
  const notifyWarning = (text: string) => toasts.notify(text, "warning");
  /** The recording offered for recovery, found once at start; null once answered either way. */
  const recovered = createStore<RecoverableRecording | null>(null);

  const microphone = new ChosenRecorder(
    invoke,
    {
      core: new CoreMicrophoneRecorder({
        invoke,
        source: () => microphoneSource(config.state.get().document),
        notifyWarning,
        listen: bridge.listen,
        every,
        started: (path, startedAtEpochMs) => {
          // A meeting's live lines began with its system track.
          if (!controller.state.meetingActive) live.reset(false);
          void live.begin(path, "microphone", startedAtEpochMs);
        },
      }),
      // Streamed to the core as it is recorded; only a web view without Web Audio processing hands
      // over the whole recording at the stop.
      webView: canCapturePcm()
        ? new StreamedRecorder(
            (onSamples, onFailure) => openPcmMicrophone(browserPcm(log.warn), true, onSamples, onFailure),
            invoke,
          )
        : new WebViewRecorder(new MicrophoneRecorder(), invoke),
    },
    (message, detail) => log.warn(message, detail),
  );

  const controller = new CaptureController({
    invoke,
    recorder: microphone,
    transcriber,
    creditGate: account.creditGate,
    saveDialog: (defaultPath) => bridge.saveFileDialog({ defaultPath }),
    notifyError: (text) => toasts.notify(text, "error"),
    notifyWarning,
    notifySuccess: (text) => toasts.notify(text, "success"),
    logError: (message, detail) => log.error(message, detail),
    userAgent: navigator.userAgent,
    now: () => Date.now(),
    every,
    meetingStarted: (path, startedAtEpochMs) => {
      live.reset(true);
      void live.begin(path, "system", startedAtEpochMs);
    },
  });

  /** Starts the panel once the main page shows: whether meetings can be recorded, and which microphone records. */
  function start(): void {
    void controller.loadSupport();
    void microphone.side();
    live.listen();
    handOverToCore(config, {
      pick: (document) => ({ enabled: transcribeWhileRecording(document) }),
      send: async (settings) => liveEnabled.set(await invoke("apply_live_transcription_settings", settings)),
      failed: (message) => log.warn("Transcription while recording could not be set:", message),
    });
  }

  /** "Recover recording" on the banner, which closes once the recording is taken over. */
  function recover(recording: RecoverableRecording): void {
    if (!controller.canRecover) return;
    recovered.set(null);
    live.showSoFar(recording.textSoFar, recording.meeting || recording.systemPath !== null);
    void controller.recover(recording);
  }

  /** "Discard" on the recovery banner. */
  function discardRecovered(): void {
    if (refusalOf("discardRecovered", controller.state.phase, transcriber.transcribing)) return;
    recovered.set(null);
    void controller.discardRecovered();
  }

  async function findRecoverable(): Promise<void> {
    try {
      recovered.set(await bridge.invoke("find_recoverable_recording"));
    } catch {
      recovered.set(null);
    }
  }

  const capturing = () => {
    const { recording, stopping, meetingActive } = controller.state;
    return recording || stopping || meetingActive;
  };

  return {
    state: controller.store,
    recovered,
    controller,
    /** The input's latest levels for the trace; null while not recording. */
    levels: () => microphone.levels(),
    liveLines: live.lines,
    /** A recovered recording's text so far, shown with it while it is ready. */
    textSoFar: live.soFar,
    liveActive: live.active,
    liveEnabled,
    start,
    recover,
    discardRecovered,
    findRecoverable,
    capturing,
  };
}
