import { describe, expect, it, vi } from "vitest";
import { useStandInBridge } from "../standInBridge";

// Offers of other applications' calls, as the core's events bring them, and the settings handed back.
const bridge = useStandInBridge();
const style = { id: "a", name: "A", systemPrompt: "s", userPrompt: "u" };

async function startedCalls(document: Record<string, unknown> = {}) {
  bridge.answers.load_app_config = () => JSON.stringify({ summaryStyles: [style], ...document });
  bridge.answers.save_app_config = () => null;
  bridge.answers.apply_call_detection_settings = () => ({ available: true, reason: null });
  bridge.answers.answer_call_offer = () => null;
  bridge.answers.set_call_recording = () => null;
  bridge.answers.show_call_notification = () => null;
  bridge.answers.withdraw_call_notification = () => null;
  const stores = bridge.stores();
  await stores.config.load();
  stores.calls.start();
  await vi.runAllTimersAsync();
  return stores;
}

const offer = (app: string, kind = "offer") => ({ kind, app, name: app.toUpperCase(), output: null, outputLabel: null });

describe("the call offers", () => {
  it("hand the core the settings, with defaults for a document that lacks them", async () => {
    await startedCalls();
    expect(bridge.argsOf("apply_call_detection_settings")).toEqual([{ offerOnCall: true, anyApplication: false, ignored: [] }]);
  });

  it("show an offer until its call ends, and only for its own application", async () => {
    const { calls } = await startedCalls();
    bridge.emit("call-offer", offer("zoom"));
    expect(calls.offer.get()).toMatchObject({ kind: "offer", app: "zoom", name: "ZOOM" });
    bridge.emit("call-offer", offer("teams", "withdrawn"));
    expect(calls.offer.get()?.app).toBe("zoom");
    bridge.emit("call-offer", offer("zoom", "withdrawn"));
    expect(calls.offer.get()).toBeNull();
  });

  it("leave an end of call alone that no recording of theirs follows", async () => {
    const { calls } = await startedCalls();
    bridge.emit("call-offer", offer("zoom", "ended"));
    expect(calls.offer.get()).toBeNull();
  });

  it("ignore an application for good on Not this app", async () => {
    const { calls, config } = await startedCalls({ ignoredCallApps: ["slack"] });
    bridge.emit("call-offer", offer("zoom"));
    calls.ignore();
    await vi.runAllTimersAsync();
    expect(calls.offer.get()).toBeNull();
    expect(bridge.argsOf("answer_call_offer")).toEqual([{ app: "zoom", answer: "dismiss" }]);
    expect(config.state.get().document.ignoredCallApps).toEqual(["slack", "zoom"]);
    expect(bridge.argsOf("apply_call_detection_settings").at(-1)).toEqual({ offerOnCall: true, anyApplication: false, ignored: ["slack", "zoom"] });
  });

  it("start meeting capture as its button does, credit gate and support checks included", async () => {
    bridge.answers.system_audio_support = () => ({ supported: false, reason: "No default audio output device found." });
    const { calls, capture } = await startedCalls();
    capture.start();
    await vi.runAllTimersAsync();
    bridge.emit("call-offer", offer("zoom"));
    await calls.record();
    expect(bridge.argsOf("answer_call_offer")).toEqual([{ app: "zoom", answer: "record" }]);
    // The button's own check refuses: nothing starts, and nothing is left half started.
    expect(bridge.names()).not.toContain("start_system_audio_capture");
  });

  it("put the offer on the desktop in the banner's words, and take it back with the offer", async () => {
    await startedCalls();
    bridge.emit("call-offer", offer("zoom"));
    bridge.emit("call-offer", offer("zoom"));
    await vi.runAllTimersAsync();
    expect(bridge.argsOf("show_call_notification")).toEqual([
      {
        title: "ZOOM is using your microphone",
        body: null,
        buttons: [
          { action: "record", label: "Record meeting", opensWindow: true },
          { action: "ignore", label: "Not this app", opensWindow: false },
        ],
      },
    ]);
    bridge.emit("call-offer", offer("zoom", "withdrawn"));
    await vi.runAllTimersAsync();
    expect(bridge.names().filter((name) => name.endsWith("_call_notification"))).toEqual(["show_call_notification", "withdraw_call_notification"]);
  });

  it("answer the desktop's buttons as the banner's, and only those the offer on show has", async () => {
    const { calls, config } = await startedCalls();
    bridge.emit("call-notification-action", { action: "ignore" });
    bridge.emit("call-offer", offer("zoom"));
    bridge.emit("call-notification-action", { action: "stop" });
    await vi.runAllTimersAsync();
    expect(calls.offer.get()?.app).toBe("zoom");
    expect(bridge.argsOf("answer_call_offer")).toEqual([]);

    bridge.emit("call-notification-action", { action: "ignore" });
    await vi.runAllTimersAsync();
    expect(calls.offer.get()).toBeNull();
    expect(bridge.argsOf("answer_call_offer")).toEqual([{ app: "zoom", answer: "dismiss" }]);
    expect(config.state.get().document.ignoredCallApps).toEqual(["zoom"]);
    expect(bridge.names().filter((name) => name.endsWith("_call_notification"))).toEqual(["show_call_notification", "withdraw_call_notification"]);
  });
});
