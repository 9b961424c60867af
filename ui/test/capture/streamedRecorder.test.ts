import { describe, expect, it } from "vitest";
import { CaptureController, RECORDING_KEPT, type CaptureDeps } from "../../src/capture/captureController";
import { EMPTY_RECORDING } from "../../src/capture/microphoneRecorder";
import type { PcmCapture } from "../../src/capture/pcmMicrophone";
import { PcmPieces, toPcm16 } from "../../src/capture/pcmPieces";
import { StreamedRecorder } from "../../src/capture/streamedRecorder";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const PATH = "/tmp/taliro_companion_streamed.wav";
const RATE = 4;

const samplesOf = (bytes: Uint8Array) => [...new Int16Array(bytes.slice().buffer)];
const fromBase64 = (text: string) => samplesOf(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

describe("16-bit pieces", () => {
  it("clips at full scale and rounds", () => {
    const bytes = new Uint8Array(12);
    toPcm16(new Float32Array([0, 1, -1, 2, -2, 0.5]), new DataView(bytes.buffer), 0);
    expect(samplesOf(bytes)).toEqual([0, 32767, -32768, 32767, -32768, 16384]);
  });

  it("cuts blocks of any size into whole pieces in order, the rest at the stop", () => {
    const pieces = new PcmPieces(3);
    const sample = (n: number) => n / 32767;
    expect(pieces.push(new Float32Array([1, 2].map(sample)))).toEqual([]);
    const done = pieces.push(new Float32Array([3, 4, 5, 6, 7, 8].map(sample)));
    expect(done.map(samplesOf)).toEqual([
      [1, 2, 3],
      [4, 5, 6],
    ]);
    expect(samplesOf(pieces.drain()!)).toEqual([7, 8]);
    expect(pieces.drain()).toBeNull();
  });
});

// A stand-in core and microphone: every call is logged, pieces by their samples.
function harness(answers: { append?: (sequence: number) => unknown; durationMs?: number; start?: unknown } = {}) {
  const log: string[] = [];
  let deliver: (samples: Float32Array) => void = () => {};
  let breakDown: (error: unknown) => void = () => {};
  let pendingOnClose: number[] = [];
  const invoke = (async (name: string, args: Record<string, unknown>) => {
    await Promise.resolve();
    if (name === "append_streamed_recording") {
      log.push(`append ${String(args.sequence)} [${fromBase64(args.pcmBase64 as string).join(",")}]`);
      const answer = answers.append?.(args.sequence as number);
      if (answer instanceof Error) throw { type: "FileWriteError", message: answer.message };
      return null;
    }
    log.push(`${name} ${JSON.stringify(args)}`);
    if (name === "start_streamed_recording") {
      if (answers.start instanceof Error) throw answers.start;
      return { path: PATH, startedAtEpochMs: 1234 };
    }
    if (name === "finish_streamed_recording") return { path: PATH, durationMs: answers.durationMs ?? 2000 };
    return null;
  }) as CaptureDeps["invoke"];
  const capture: PcmCapture = {
    sampleRate: RATE,
    processor: "worklet",
    readLevels: (samples) => samples.fill(0.5),
    close: async () => {
      log.push("microphone closed");
      // The worklet's last block arrives during the close.
      if (pendingOnClose.length) deliver(block(...pendingOnClose));
      pendingOnClose = [];
    },
  };
  const recorder = new StreamedRecorder(async (onSamples, onFailure) => {
    log.push("microphone opened");
    deliver = onSamples;
    breakDown = onFailure;
    // Samples come before the core has answered the start.
    onSamples(block(1));
    return capture;
  }, invoke);
  return {
    log,
    recorder,
    deliver: (...values: number[]) => deliver(block(...values)),
    breakDown: (error: unknown) => breakDown(error),
    lastBlockAtClose: (...values: number[]) => (pendingOnClose = values),
  };
}

const block = (...values: number[]) => new Float32Array(values.map((v) => v / 32767));

describe("streamed recorder", () => {
  it("sends each second as it completes, numbered, and the rest at the stop", async () => {
    const h = harness();
    await h.recorder.start(() => {});
    h.deliver(2, 3, 4, 5, 6);
    await settle();
    expect(h.log).toEqual(["microphone opened", 'start_streamed_recording {"sampleRate":4}', "append 0 [1,2,3,4]"]);
    expect([...(h.recorder.levels() as Float32Array).slice(0, 2)]).toEqual([0.5, 0.5]);
    h.deliver(7);
    h.lastBlockAtClose(8, 9, 10, 11, 12);
    const finished = await h.recorder.stop();
    expect(finished).toEqual({ path: PATH, startedAtEpochMs: 1234, endedEarly: null });
    expect(h.log.slice(3)).toEqual([
      "microphone closed",
      "append 1 [5,6,7,8]",
      "append 2 [9,10,11,12]",
      `finish_streamed_recording {"path":"${PATH}"}`,
    ]);
    expect(h.recorder.levels()).toBeNull();
    await expect(h.recorder.stop()).rejects.toThrow("The microphone is not recording.");
  });

  it("a piece that cannot be written is reported once, nothing is sent after it, and the stop keeps the file", async () => {
    const h = harness({ append: (sequence) => (sequence === 1 ? new Error("Could not write to the recording: No space left on device") : null) });
    const failures: string[] = [];
    await h.recorder.start((error) => failures.push((error as Error).message));
    h.deliver(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    await settle();
    await settle();
    expect(failures).toEqual(["The recording could not be written: Could not write to the recording: No space left on device"]);
    const finished = await h.recorder.stop();
    expect(finished.path).toBe(PATH);
    expect(h.log.filter((line) => line.startsWith("append"))).toEqual(["append 0 [1,2,3,4]", "append 1 [5,6,7,8]"]);
    expect(h.log.at(-1)).toBe(`finish_streamed_recording {"path":"${PATH}"}`);
  });

  it("a last piece that fails at the stop still ends with the file, and says why", async () => {
    const h = harness({ append: (sequence) => (sequence === 0 ? new Error("disk full") : null) });
    await h.recorder.start(() => {});
    const finished = await h.recorder.stop();
    expect(finished).toEqual({ path: PATH, startedAtEpochMs: 1234, endedEarly: "The recording could not be written: disk full" });
  });

  it("an empty recording is an error and its file goes", async () => {
    const h = harness({ durationMs: 0 });
    await h.recorder.start(() => {});
    await expect(h.recorder.stop()).rejects.toThrow(EMPTY_RECORDING);
    await settle();
    expect(h.log.at(-1)).toBe(`delete_temp_audio {"path":"${PATH}"}`);
  });

  it("a core that cannot make the file releases the microphone and passes the error on", async () => {
    const h = harness({ start: new Error("Could not create the recording: disk full") });
    await expect(h.recorder.start(() => {})).rejects.toThrow("Could not create the recording: disk full");
    expect(h.log.at(-1)).toBe("microphone closed");
    await expect(h.recorder.stop()).rejects.toThrow("The microphone is not recording.");
  });

  // Through the panel: a breakdown is a stop, and the recording so far is the recording.
  for (const [name, cause] of [
    ["the microphone stops", "microphone"],
    ["a piece cannot be written", "write"],
  ] as const) {
    it(`when ${name}, the panel stops as Stop would and keeps the file`, async () => {
      const h = harness({ append: (sequence) => (cause === "write" && sequence === 1 ? new Error("disk full") : null) });
      const notices: string[] = [];
      const panel = new CaptureController({
        invoke: (async () => null) as CaptureDeps["invoke"],
        recorder: h.recorder,
        transcriber: {
          transcribing: false,
          transcribeFile: async () => {},
          transcribeMeeting: async () => {},
          coversMeeting: () => false,
          transcribeLiveMeeting: async () => {},
          forget: () => {},
        },
        creditGate: () => true,
        saveDialog: async () => null,
        notifyError: (text) => notices.push(text),
        notifyWarning: () => {},
        notifySuccess: () => {},
        logError: () => {},
        userAgent: "",
        now: () => 0,
        every: () => () => {},
      });
      await panel.record();
      h.deliver(2, 3, 4, 5, 6, 7, 8, 9);
      if (cause === "microphone") h.breakDown(new Error("The microphone stopped delivering audio."));
      for (let i = 0; i < 6; i++) await settle();
      expect(panel.state).toMatchObject({ recording: false, stopping: false, recordingPath: PATH });
      const reason = cause === "microphone" ? "The microphone stopped delivering audio." : "The recording could not be written: disk full";
      expect(notices).toEqual([`${reason} ${RECORDING_KEPT}`]);
      expect(h.log.at(-1)).toBe(`finish_streamed_recording {"path":"${PATH}"}`);
    });
  }
});
