// The transcription requests and the file intake, wired to the page's stores and the window's
// services, with the running transcription's status for the progress box and the overlays.
import type { LiveTranscription } from "./liveTranscription";
import type { AccountStore } from "../credit/accountStore";
import type { SessionStore } from "../session/sessionStore";
import { maxFileSizeMb, transcriptionLanguage } from "../settings/config";
import type { ConfigStore } from "../settings/configStore";
import type { ModelsStore } from "../settings/modelsStore";
import type { Bridge, Unlisten } from "../shared/bridge";
import { log } from "../shared/logger";
import { createStore, patcher } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import { FileIntake } from "./fileIntake";
import { NO_PROGRESS, progressAfterEvent, type Progress } from "./progress";
import { TranscriptionRequests } from "./requests";

export interface TranscriptionStatus {
  transcribing: boolean;
  /** The running transcription is a meeting's two halves. */
  meeting: boolean;
  progress: Progress;
}

export type TranscriptionStore = ReturnType<typeof createTranscriptionStore>;

declare module "../shared/storesContext" {
  interface Stores {
    transcription: TranscriptionStore;
  }
}

export function createTranscriptionStore(deps: {
  bridge: Bridge;
  account: AccountStore;
  config: ConfigStore;
  session: SessionStore;
  toasts: Toasts;
  /** The microphone recorder or a meeting runs. */
  capturing(): boolean;
  /** Why the capture panel may not send its recording to transcription now; null when it may. */
  recordingRefusal(): string | null;
  /** The recordings transcribed while they were made, whose text the core already holds. */
  live: LiveTranscription;
  models: ModelsStore;
}) {
  const { bridge, account, config, session, toasts } = deps;
  const status = createStore<TranscriptionStatus>({ transcribing: false, meeting: false, progress: NO_PROGRESS });
  const patch = patcher(status);

  const requests: TranscriptionRequests = new TranscriptionRequests({
    invoke: bridge.call,
    live: deps.live,
    credential: () => account.state.get().credential,
    creditGate: account.creditGate,
    settings: () => {
      const { document } = config.state.get();
      return { maxFileSizeMb: maxFileSizeMb(document), language: transcriptionLanguage(document) };
    },
    deliver: session.appendTranscript,
    notifyError: (text) => toasts.notify(text, "error"),
    offer: (text, ...actions) => toasts.offer(text, "error", ...actions),
    modelsOffered: () => deps.models.available.get(),
    chooseModel: () => session.openDialog("settings", "models"),
    notifyWarning: (text) => toasts.notify(text, "warning"),
    notifySuccess: (text) => toasts.notify(text, "success"),
    logError: (message, detail) => log.error(message, detail),
    useEnglish: async () => ((await config.change({ language: "en" })) ? null : config.state.get().error || "the settings were not saved"),
    // An upload is sent again through the file intake's gate, a recording through the capture panel's.
    refusal: (origin): string | null => (origin === "upload" ? intake.refusal() : deps.recordingRefusal()),
    // The meeting mark comes with the start, before any request, so that the progress box never
    // shows a meeting's part counts, and goes with the end, whichever way it ends.
    transcribingChanged: (transcribing, meeting) =>
      patch(transcribing ? { transcribing, meeting } : { transcribing, meeting: false, progress: NO_PROGRESS }),
  });

  const intake = new FileIntake({
    transcriber: requests,
    capturing: deps.capturing,
    hasCredential: () => account.state.get().credential !== null,
    openDialog: (filter) => bridge.openFileDialog({ filters: [filter] }),
    notifyError: (text) => toasts.notify(text, "error"),
  });

  /** Starts following the core's progress events and the window's drop target. */
  function start(): Unlisten {
    const stops: Unlisten[] = [
      bridge.listen("transcription-progress", (event) => patch({ progress: progressAfterEvent(status.get().progress, event, Date.now()) })),
    ];
    try {
      stops.push(bridge.onDragDrop((event) => intake.dragEvent(event)));
    } catch (error) {
      log.error("Failed to set up drag-drop listener:", error);
    }
    return () => stops.forEach((stop) => stop());
  }

  return { status, requests, intake, start };
}
