// The capture panel's controllers, wired to the page's stores and the window's services.
import { invoke as callCore, listen, onDragDrop, openFileDialog, saveFileDialog, type Unlisten } from "../bridge";
import { CaptureController, captureInProgress, type CaptureState } from "../capture/captureController";
import { CoreMicrophoneRecorder } from "../capture/coreMicrophoneRecorder";
import { MicrophoneRecorder } from "../capture/microphoneRecorder";
import { ChosenRecorder } from "../capture/recorderChoice";
import { WebViewRecorder } from "../capture/webViewRecorder";
import type { Invoke, RecoverableRecording } from "../core/commands";
import { microphoneSource, transcriptionLanguage } from "../logic/config";
import { log } from "../logic/logger";
import { FileIntake } from "../transcription/fileIntake";
import { NO_PROGRESS, progressAfterEvent, type Progress } from "../transcription/progress";
import { TranscriptionRequests } from "../transcription/requests";
import { account, creditGate } from "./account";
import { changeConfig, config } from "./config";
import { appendTranscript } from "./session";
import { createStore, type Store } from "./store";
import { notify } from "./toasts";

/** The recording offered for recovery, found once at start; null once answered either way. */
export const recoveredRecording = createStore<RecoverableRecording | null>(null);

export interface TranscriptionStatus {
  transcribing: boolean;
  /** The running transcription is a meeting's two halves. */
  meeting: boolean;
  progress: Progress;
}

export const transcription = createStore<TranscriptionStatus>({ transcribing: false, meeting: false, progress: NO_PROGRESS });
const patchTranscription = (change: Partial<TranscriptionStatus>) => transcription.update((state) => ({ ...state, ...change }));

// bridge.ts's invoke with the arguments always given.
const invoke = callCore as Invoke;
const notifyError = (text: string) => notify(text, "error");
const notifyWarning = (text: string) => notify(text, "warning");
const notifySuccess = (text: string) => notify(text, "success");
const every = (ms: number, tick: () => void) => {
  const timer = setInterval(tick, ms);
  return () => clearInterval(timer);
};

const requests = new TranscriptionRequests({
  invoke,
  credential: () => account.get().credential,
  creditGate,
  settings: () => {
    const { document } = config.get();
    const size = document.maxFileSizeMb;
    return { maxFileSizeMb: typeof size === "number" ? size : 24, language: transcriptionLanguage(document) };
  },
  deliver: appendTranscript,
  notifyError: (text, action) => notify(text, "error", action),
  notifySuccess,
  logError: (message, detail) => log.error(message, detail),
  useEnglish: () => changeConfig({ language: "en" }),
  // The meeting mark comes with the start, before any request, so that the progress box never
  // shows a meeting's part counts, and goes with the end, whichever way it ends.
  transcribingChanged: (transcribing, meeting) =>
    patchTranscription(transcribing ? { transcribing, meeting } : { transcribing, meeting: false, progress: NO_PROGRESS }),
});

export const microphone = new ChosenRecorder(
  invoke,
  {
    core: new CoreMicrophoneRecorder({ invoke, source: () => microphoneSource(config.get().document), notifyWarning, listen, every }),
    webView: new WebViewRecorder(new MicrophoneRecorder(), invoke),
  },
  (message, detail) => log.warn(message, detail),
);

export const capture = new CaptureController({
  invoke,
  recorder: microphone,
  transcriber: requests,
  creditGate,
  saveDialog: (defaultPath) => saveFileDialog({ defaultPath }),
  notifyError,
  notifyWarning,
  notifySuccess,
  logError: (message, detail) => log.error(message, detail),
  userAgent: navigator.userAgent,
  now: () => Date.now(),
  every,
});

export const intake = new FileIntake({
  transcriber: requests,
  capturing: () => capture.state.recording || capture.state.stopping || capture.state.meetingActive,
  hasCredential: () => account.get().credential !== null,
  openDialog: (filter) => openFileDialog({ filters: [filter] }),
  notifyError,
});

/** A controller as a store, for useStore. */
function storeOf<T>(source: { readonly state: T; subscribe(listener: () => void): () => void }): Store<T> {
  return {
    get: () => source.state,
    set: () => {},
    update: () => {},
    subscribe: (listener) => source.subscribe(listener),
  };
}

export const captureState: Store<CaptureState> = storeOf(capture);
export const intakeState = storeOf(intake);

/** Starts the panel once the main page shows: support, progress events and the drop target. */
export function startCapturePanel(): Unlisten {
  void capture.loadSupport();
  void microphone.kind();
  const stops: Unlisten[] = [
    listen("transcription-progress", (event) =>
      patchTranscription({ progress: progressAfterEvent(transcription.get().progress, event, Date.now()) }),
    ),
  ];
  try {
    stops.push(onDragDrop((event) => intake.dragEvent(event)));
  } catch (error) {
    log.error("Failed to set up drag-drop listener:", error);
  }
  return () => stops.forEach((stop) => stop());
}

/** "Recover recording" on the banner, which closes once the recording is taken over. */
export function recoverRecording(recording: RecoverableRecording): void {
  if (!capture.canRecover) return;
  recoveredRecording.set(null);
  void capture.recover(recording);
}

/** "Discard" on the banner. */
export function discardRecoveredRecording(): void {
  if (captureInProgress(capture.state, requests.transcribing)) return;
  recoveredRecording.set(null);
  void capture.discardRecovered();
}

export async function findRecoverableRecording(): Promise<void> {
  try {
    recoveredRecording.set(await callCore("find_recoverable_recording"));
  } catch {
    recoveredRecording.set(null);
  }
}
