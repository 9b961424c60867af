// Other applications' calls as the core notices them: the offer on show, in the window and on the
// desktop, the settings handed to the core, and whether this application records, which the core
// needs to hold its offers back.
import type { CallDetectionStatus } from "../api/commands";
import type { CaptureStore } from "../capture/captureStore";
import { ignoredCallApps, offerToRecordCalls, recordCallsFromAnyApp } from "../settings/config";
import type { ConfigStore } from "../settings/configStore";
import { handOverToCore } from "../settings/handOver";
import type { Bridge } from "../shared/bridge";
import { log } from "../shared/logger";
import { createStore, type ReadableStore } from "../shared/store";
import { currentFace, notificationOf, withIgnored, type ShownOffer } from "./callOffer";

export type CallStore = ReturnType<typeof createCallStore>;

declare module "../shared/storesContext" {
  interface Stores {
    calls: CallStore;
  }
}

export function createCallStore(deps: {
  bridge: Bridge;
  config: ConfigStore;
  capture: CaptureStore;
  /** Whether a transcription runs, which holds a meeting recording back. */
  transcription: ReadableStore<{ transcribing: boolean }>;
}) {
  const { bridge, config, capture, transcription } = deps;
  const offer = createStore<ShownOffer | null>(null);
  /** Whether calls can be noticed here, as the core last answered. */
  const status = createStore<CallDetectionStatus | null>(null);
  /** The application whose call the recording the offer started follows. */
  let recordingFor: string | null = null;

  const answer = (app: string, answer: "record" | "dismiss") =>
    bridge.invoke("answer_call_offer", { app, answer }).catch((error: unknown) => log.warn("The call offer's answer did not reach the core", error));

  function start(): () => void {
    const stopHandOver = handOverToCore(config, {
      pick: (document) => ({
        offerOnCall: offerToRecordCalls(document),
        anyApplication: recordCallsFromAnyApp(document),
        ignored: ignoredCallApps(document),
      }),
      send: async (settings) => status.set(await bridge.invoke("apply_call_detection_settings", settings)),
      failed: (message) => log.warn("The call settings did not reach the core", message),
    });
    const stopListening = bridge.listen("call-offer", (event) => {
      const shown = offer.get();
      if (event.kind === "withdrawn") {
        if (shown?.kind === "offer" && shown.app === event.app) offer.set(null);
        return;
      }
      // The end of a call matters only while the recording its offer started runs.
      if (event.kind === "ended" && (recordingFor !== event.app || !capture.capturing())) return;
      offer.set({ kind: event.kind, app: event.app, name: event.name, output: event.output, outputLabel: event.outputLabel });
    });
    let recording = false;
    const tellRecording = () => {
      const now = capture.capturing();
      if (now === recording) return;
      recording = now;
      if (!now) recordingFor = null;
      void bridge.invoke("set_call_recording", { recording: now }).catch((error: unknown) => log.warn("The core was not told of the recording", error));
    };
    const stopCapture = capture.state.subscribe(tellRecording);
    const stopNotifying = notifyDesktop();
    return () => {
      stopHandOver();
      stopListening();
      stopCapture();
      stopNotifying();
    };
  }

  /**
   * Keeps the desktop's notification in step with the offer on show, in the banner's words; the
   * window shows it while it is out of sight. Its buttons do what the banner's do.
   */
  function notifyDesktop(): () => void {
    let sent = JSON.stringify(null);
    const follow = () => {
      const shown = offer.get();
      const notification = shown && notificationOf(shown, currentFace(shown, capture.state.get(), transcription.get().transcribing));
      const wording = JSON.stringify(notification);
      if (wording === sent) return;
      sent = wording;
      void (notification ? bridge.showCallNotification(notification) : bridge.withdrawCallNotification()).catch((error: unknown) =>
        log.warn("The call offer's notification did not reach the desktop", error),
      );
    };
    const stops = [offer.subscribe(follow), capture.state.subscribe(follow), transcription.subscribe(follow)];
    const stopActions = bridge.onCallNotificationAction((action) => void pressedOnDesktop(action));
    return () => {
      stops.forEach((stop) => stop());
      stopActions();
    };
  }

  /** A button of the desktop's notification: the banner's button of that name, if the offer still shows it. */
  async function pressedOnDesktop(action: string): Promise<void> {
    const kind = offer.get()?.kind;
    if (kind === "offer" && action === "record") await record();
    else if (kind === "offer" && action === "ignore") ignore();
    else if (kind === "ended" && action === "stop") await stopRecording();
    else if (kind === "ended" && action === "keep") dismiss();
  }

  /** "Record meeting": starts meeting capture as its button does, after saving a waiting recording. */
  async function record(): Promise<void> {
    const shown = offer.get();
    if (shown?.kind !== "offer") return;
    const { controller } = capture;
    if (controller.state.phase.name === "ready") {
      // A waiting recording is saved before anything else; a cancelled save leaves the offer up.
      if ((await controller.saveAndDiscard()) !== "saved") return;
    }
    offer.set(null);
    recordingFor = shown.app;
    void answer(shown.app, "record");
    // A call that plays to another output than the default is recorded from there.
    await controller.recordMeeting(shown.output ?? null);
    if (!capture.capturing()) recordingFor = null;
  }

  /** "Not this app": no more offers for it, now or later. */
  function ignore(): void {
    const shown = offer.get();
    if (!shown) return;
    offer.set(null);
    void answer(shown.app, "dismiss");
    void config.change({ ignoredCallApps: withIgnored(ignoredCallApps(config.state.get().document), shown.app) });
  }

  /** Closes the banner: no more offers for this call. */
  function dismiss(): void {
    const shown = offer.get();
    if (!shown) return;
    offer.set(null);
    if (shown.kind === "offer") void answer(shown.app, "dismiss");
  }

  /** "Stop recording" on the end-of-call offer. */
  async function stopRecording(): Promise<void> {
    offer.set(null);
    await capture.controller.stop();
  }

  return { offer, status, start, record, ignore, dismiss, stopRecording };
}
