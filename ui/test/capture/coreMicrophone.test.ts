import { describe, expect, it } from "vitest";
import type { TracedRecorder } from "../../src/capture/captureController";
import { CoreMicrophoneRecorder, TRACE_READINGS } from "../../src/capture/coreMicrophoneRecorder";
import { ChosenRecorder, type RecorderSide } from "../../src/capture/recorderChoice";
import type { CommandName, Invoke } from "../../src/api/commands";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const ignore = () => {};
const START = { path: "/tmp/taliro_companion_a.wav", startedAtEpochMs: 5, source: "mic", warning: null };
const STOP = { path: "/tmp/taliro_companion_a.wav", startedAtEpochMs: 5, durationMs: 2000, peak: 0.5, endedEarly: null };

// A stand-in core whose answers may be held back, and a timer driven by hand.
function core(answers: Partial<Record<CommandName, unknown>> = {}) {
  const calls: Array<[string, unknown]> = [];
  const held: Array<() => void> = [];
  let holding = false;
  const invoke = (async (name: CommandName, args: unknown) => {
    calls.push([name, args]);
    if (holding) await new Promise<void>((resolve) => held.push(resolve));
    const answer = name in answers ? answers[name] : { start_microphone_capture: START, stop_microphone_capture: STOP }[name as string];
    if (answer instanceof Error) throw answer;
    return answer ?? null;
  }) as Invoke;
  const timer = { interval: 0, tick: null as (() => void) | null };
  const warnings: string[] = [];
  const listeners = new Map<string, (payload: never) => void>();
  const recorder = (source = "") =>
    new CoreMicrophoneRecorder({
      invoke,
      source: () => source,
      notifyWarning: (text) => warnings.push(text),
      listen: (event, handler) => {
        listeners.set(event, handler as (payload: never) => void);
        return () => listeners.delete(event);
      },
      every: (ms, tick) => {
        timer.interval = ms;
        timer.tick = tick;
        return () => (timer.tick = null);
      },
    });
  return {
    invoke,
    calls,
    timer,
    recorder,
    warnings,
    listening: () => [...listeners.keys()],
    emit: (event: string, payload: unknown) => listeners.get(event)?.(payload as never),
    hold: (on: boolean) => (holding = on),
    release: () => held.splice(0).forEach((resolve) => resolve()),
    names: () => calls.map(([name]) => name),
  };
}

describe("the core's microphone recorder", () => {
  const sources: Array<[string, string | null]> = [
    ["", null],
    ["alsa_input.usb-headset", "alsa_input.usb-headset"],
  ];
  for (const [configured, sent] of sources) {
    it(`starts with the configured source ${JSON.stringify(configured)} as ${JSON.stringify(sent)}`, async () => {
      const c = core();
      await c.recorder(configured).start(ignore);
      expect(c.calls).toEqual([["start_microphone_capture", { source: sent }]]);
    });
  }

  it("polls the level about ten times a second while recording, and stops polling with the recording", async () => {
    const c = core({ microphone_level: { level: 0.25 } });
    const recorder = c.recorder();
    expect(c.timer.tick).toBeNull();
    await recorder.start(ignore);
    expect(1000 / c.timer.interval).toBeGreaterThanOrEqual(8);
    for (let i = 0; i < 3; i++) {
      c.timer.tick!();
      await settle();
    }
    expect(c.names().filter((name) => name === "microphone_level")).toHaveLength(3);
    expect(Array.from(recorder.levels()!)).toEqual([0.25, -0.25, 0.25]);
    expect(await recorder.stop()).toEqual({ path: STOP.path, startedAtEpochMs: 5, endedEarly: null });
    expect(c.timer.tick).toBeNull();
    expect(recorder.levels()).toBeNull();
  });

  it("skips a reading while the last is unanswered, keeps only the recent readings and clamps them", async () => {
    const c = core({ microphone_level: { level: 3 } });
    const recorder = c.recorder();
    await recorder.start(ignore);
    c.hold(true);
    c.timer.tick!();
    c.timer.tick!();
    c.timer.tick!();
    expect(c.names().filter((name) => name === "microphone_level")).toHaveLength(1);
    c.hold(false);
    c.release();
    await settle();
    for (let i = 0; i < TRACE_READINGS + 10; i++) {
      c.timer.tick!();
      await settle();
    }
    const levels = Array.from(recorder.levels()!);
    expect(levels).toHaveLength(TRACE_READINGS);
    expect(Math.max(...levels.map(Math.abs))).toBe(1);
  });

  it("a reading answered after the stop is dropped", async () => {
    const c = core({ microphone_level: { level: 0.5 } });
    const recorder = c.recorder();
    await recorder.start(ignore);
    c.hold(true);
    c.timer.tick!();
    c.hold(false);
    const stopped = recorder.stop();
    c.release();
    await stopped;
    await settle();
    expect(recorder.levels()).toBeNull();
  });

  it("a capture that ends by itself is reported once as a breakdown, and stop still hands over its file", async () => {
    const ended = { message: 'The microphone "USB headset" was disconnected.', recordedMs: 3000 };
    const c = core({ stop_microphone_capture: { ...STOP, durationMs: 3000, endedEarly: ended } });
    const recorder = c.recorder();
    const failures: unknown[] = [];
    await recorder.start((error) => failures.push(error));
    expect(c.listening()).toEqual(["microphone-ended", "microphone-switched"]);
    c.emit("microphone-ended", ended);
    expect(failures.map((error) => (error as Error).message)).toEqual([ended.message]);
    expect(await recorder.stop()).toEqual({ path: STOP.path, startedAtEpochMs: 5, endedEarly: ended.message });
    expect(c.listening()).toEqual([]);
    c.emit("microphone-ended", ended);
    expect(failures).toHaveLength(1);
  });

  it("a capture that follows a new default microphone says so", async () => {
    const c = core();
    await c.recorder().start(ignore);
    c.emit("microphone-switched", { source: "usb", message: "The default microphone changed; recording continues from USB headset." });
    expect(c.warnings).toEqual(["The default microphone changed; recording continues from USB headset."]);
  });

  it("a start the core refuses leaves nothing running", async () => {
    const c = core({ start_microphone_capture: new Error("A microphone capture is already running.") });
    const recorder = c.recorder();
    await expect(recorder.start(ignore)).rejects.toThrow("A microphone capture is already running.");
    expect(c.timer.tick).toBeNull();
    expect(c.listening()).toEqual([]);
    await expect(recorder.stop()).rejects.toThrow("The microphone is not recording.");
  });
});

// A recorder that only says it was used.
function stub(name: string, used: string[]): TracedRecorder {
  return {
    start: async () => void used.push(`${name} start`),
    stop: async () => {
      used.push(`${name} stop`);
      return { path: `/tmp/taliro_companion_${name}`, startedAtEpochMs: null };
    },
    levels: () => [0.5],
  };
}

describe("the choice of microphone recorder", () => {
  const cases: Array<[string, unknown, RecorderSide]> = [
    ["supported", { supported: true, reason: null }, "core"],
    ["unsupported", { supported: false, reason: "No microphone was found." }, "webView"],
    ["the question failing", new Error("Unknown command: microphone_support"), "webView"],
  ];
  for (const [name, answer, side] of cases) {
    it(`records with the ${side} recorder when ${name}, asking only once`, async () => {
      const c = core({ microphone_support: answer });
      const used: string[] = [];
      const warnings: string[] = [];
      const chosen = new ChosenRecorder(c.invoke, { core: stub("core", used), webView: stub("webView", used) }, (message) => warnings.push(message));
      expect(chosen.levels()).toBeNull();
      await expect(chosen.stop()).rejects.toThrow("The microphone is not recording.");
      expect(await chosen.side()).toBe(side);
      await chosen.start(() => {});
      await chosen.stop();
      await chosen.start(() => {});
      expect(used).toEqual([`${side} start`, `${side} stop`, `${side} start`]);
      expect(chosen.levels()).toEqual([0.5]);
      expect(c.names()).toEqual(["microphone_support"]);
      expect(warnings).toHaveLength(answer instanceof Error ? 1 : 0);
    });
  }
});
