import { describe, expect, it } from "vitest";
import { openPcmMicrophone, type PcmEnvironment } from "../../src/capture/pcmMicrophone";

class FakeTrack extends EventTarget {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

// Just enough of Web Audio to follow the graph the capture builds and the samples it passes on.
function fakeWebView(options: { worklet: "loads" | "refused" | "absent" }) {
  const log: string[] = [];
  const notes: string[] = [];
  const track = new FakeTrack();
  const node = (kind: string) => ({ kind, connect: (to: { kind: string }) => log.push(`${kind} → ${to.kind}`), disconnect: () => log.push(`${kind} disconnected`) });
  const workletNode = {
    ...node("worklet"),
    port: {
      onmessage: null as ((event: { data: unknown }) => void) | null,
      // The processor answers a flush with its part block, then says it is done.
      postMessage(message: string) {
        log.push(`worklet asked to ${message}`);
        queueMicrotask(() => {
          this.onmessage?.({ data: new Float32Array([0.75]) });
          this.onmessage?.({ data: "flushed" });
        });
      },
    },
  };
  const scriptNode = { ...node("scriptProcessor"), onaudioprocess: null as ((event: unknown) => void) | null };
  const context = {
    state: "running",
    sampleRate: 44100,
    destination: { kind: "output" },
    audioWorklet:
      options.worklet === "absent"
        ? undefined
        : {
            addModule: async (url: string) => {
              log.push(`addModule ${url}`);
              if (options.worklet === "refused") throw new Error("Refused by the content security policy");
            },
          },
    createMediaStreamSource: () => node("source"),
    createAnalyser: () => ({ ...node("analyser"), getFloatTimeDomainData: (into: Float32Array) => into.fill(0.25) }),
    createScriptProcessor: (size: number, inputs: number, outputs: number) => {
      log.push(`scriptProcessor ${size} ${inputs} ${outputs}`);
      return scriptNode;
    },
    close: async () => log.push("context closed"),
  };
  const env: PcmEnvironment = {
    getUserMedia: async () => ({ getAudioTracks: () => [track], getTracks: () => [track] }) as unknown as MediaStream,
    createAudioContext: () => context as unknown as AudioContext,
    createWorkletNode: (_context, name, nodeOptions) => {
      log.push(`worklet node ${name} ${JSON.stringify(nodeOptions)}`);
      return workletNode as unknown as AudioWorkletNode;
    },
    workletUrl: "/assets/pcmCaptureWorklet-1.js",
    note: (message) => notes.push(message),
  };
  return { env, log, notes, track, workletNode, scriptNode };
}

describe("the web view's PCM capture", () => {
  it("records mono through the worklet, and its last block arrives before the microphone is released", async () => {
    const fake = fakeWebView({ worklet: "loads" });
    const received: number[][] = [];
    const capture = await openPcmMicrophone(fake.env, true, (samples) => received.push([...samples]), () => {});
    expect(capture).toMatchObject({ sampleRate: 44100, processor: "worklet" });
    fake.workletNode.port.onmessage?.({ data: new Float32Array([0.5, -0.5]) });
    await capture.close();
    expect(received).toEqual([[0.5, -0.5], [0.75]]);
    expect(fake.log).toEqual([
      "source → analyser",
      "addModule /assets/pcmCaptureWorklet-1.js",
      'worklet node pcm-capture {"numberOfInputs":1,"numberOfOutputs":1,"channelCount":1,"channelCountMode":"explicit"}',
      "source → worklet",
      "worklet → output",
      "worklet asked to flush",
      "worklet disconnected",
      "context closed",
    ]);
    expect(fake.track.stopped).toBe(true);
    expect(fake.notes).toEqual([]);
  });

  for (const worklet of ["refused", "absent"] as const) {
    it(`falls back to a ScriptProcessorNode when the worklet is ${worklet}`, async () => {
      const fake = fakeWebView({ worklet });
      const received: number[][] = [];
      const capture = await openPcmMicrophone(fake.env, true, (samples) => received.push([...samples]), () => {});
      expect(capture.processor).toBe("scriptProcessor");
      expect(fake.log).toContain("scriptProcessor 4096 1 1");
      expect(fake.log).toContain("scriptProcessor → output");
      const input = new Float32Array([0.1, 0.2]);
      fake.scriptNode.onaudioprocess?.({ inputBuffer: { getChannelData: () => input } });
      // The engine reuses its buffer; what was passed on must not change with it.
      input.fill(0);
      expect(received).toEqual([[Math.fround(0.1), Math.fround(0.2)]]);
      expect(fake.notes).toHaveLength(1);
      await capture.close();
      expect(fake.log.at(-1)).toBe("context closed");
    });
  }

  it("reports a microphone that stops delivering, once, and nothing after the close", async () => {
    const fake = fakeWebView({ worklet: "loads" });
    const failures: unknown[] = [];
    const capture = await openPcmMicrophone(fake.env, true, () => {}, (error) => failures.push(error));
    fake.track.dispatchEvent(new Event("ended"));
    expect(failures).toHaveLength(1);
    await capture.close();
    fake.track.dispatchEvent(new Event("ended"));
    expect(failures).toHaveLength(1);
  });
});
