import { describe, expect, it } from "vitest";
import {
  EMPTY_RECORDING,
  MicrophoneRecorder,
  UNREADABLE_RECORDING,
  looksLikeRecording,
  type MediaEnvironment,
} from "../../src/capture/microphoneRecorder";

const MP4_START = [0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d];

// Just enough of the web view's media objects to follow what the recorder does with them.
class FakeTrack extends EventTarget {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeRecorder extends EventTarget {
  state: "inactive" | "recording" = "inactive";
  timeSlice: number | undefined;
  constructor(
    readonly stream: unknown,
    readonly mimeType: string | null,
    private readonly chunks: number[][],
  ) {
    super();
  }
  start(timeSlice?: number) {
    this.state = "recording";
    this.timeSlice = timeSlice;
  }
  stop() {
    this.state = "inactive";
    this.#handOver();
    queueMicrotask(() => this.dispatchEvent(new Event("stop")));
  }
  // What an engine does when the recorded track ends: inactive at once, the data and "stop" later.
  endByItself() {
    this.state = "inactive";
    setTimeout(() => {
      this.#handOver();
      this.dispatchEvent(new Event("stop"));
    }, 0);
  }
  // Like WebKitGTK: everything arrives at the stop, including an empty chunk.
  #handOver() {
    for (const chunk of [...this.chunks, []]) {
      const event = new Event("dataavailable") as Event & { data: Blob };
      event.data = new Blob([new Uint8Array(chunk)]);
      this.dispatchEvent(event);
    }
  }
}

function fakeMedia(options: { chunks?: number[][]; supported?: string[]; refuse?: unknown; suspended?: boolean } = {}) {
  const track = new FakeTrack();
  const recordedStreams: unknown[] = [];
  const log: string[] = [];
  const destinationStream = { name: "destination" };
  let recorder: FakeRecorder | null = null;
  const media: MediaEnvironment = {
    getUserMedia: async (constraints) => {
      log.push(`getUserMedia ${JSON.stringify(constraints)}`);
      if (options.refuse) throw options.refuse;
      return { getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream;
    },
    isTypeSupported: (type) => (options.supported ?? ["audio/mp4"]).includes(type),
    createRecorder: (stream, mimeType) => {
      recordedStreams.push(stream);
      recorder = new FakeRecorder(stream, mimeType, options.chunks ?? [MP4_START, [1, 2, 3]]);
      return recorder as unknown as MediaRecorder;
    },
    createAudioContext: () =>
      ({
        state: options.suspended ? "suspended" : "running",
        resume: async () => log.push("resume"),
        close: async () => log.push("context closed"),
        createMediaStreamSource: () => ({ connect: (node: { kind: string }) => log.push(`source → ${node.kind}`) }),
        createAnalyser: () => ({ kind: "analyser", getFloatTimeDomainData: (into: Float32Array) => into.fill(0.25) }),
        createMediaStreamDestination: () => ({ kind: "destination", stream: destinationStream }),
      }) as unknown as AudioContext,
  };
  return { media, track, log, recordedStreams, destinationStream, recorder: () => recorder! };
}

describe("microphone recorder", () => {
  it("records the WebAudio destination as m4a and hands over the joined bytes", async () => {
    const fake = fakeMedia({ suspended: true });
    const recorder = new MicrophoneRecorder(fake.media);
    await recorder.start(() => {});
    expect(fake.recordedStreams).toEqual([fake.destinationStream]);
    expect(fake.recorder().mimeType).toBe("audio/mp4");
    expect(fake.recorder().timeSlice).toBe(1000);
    const levels = new Float32Array(4);
    expect(recorder.readLevels(levels)).toBe(true);
    expect([...levels]).toEqual([0.25, 0.25, 0.25, 0.25]);

    const audio = await recorder.stop();
    expect(audio.extension).toBe("m4a");
    expect(audio.mimeType).toBe("audio/mp4");
    expect([...audio.bytes]).toEqual([...MP4_START, 1, 2, 3]);
    expect(fake.log).toEqual([
      'getUserMedia {"audio":true,"video":false}',
      "resume",
      "source → analyser",
      "source → destination",
      "context closed",
    ]);
    expect(fake.track.stopped).toBe(true);
    expect(recorder.running).toBe(false);
    expect(recorder.readLevels(levels)).toBe(false);
  });

  const unusable: Array<[string, number[][], string]> = [
    ["nothing recorded", [], EMPTY_RECORDING],
    ["bytes of no known container", [[1, 2, 3, 4, 5, 6, 7, 8]], UNREADABLE_RECORDING],
  ];
  for (const [name, chunks, text] of unusable) {
    it(`is an error, not a recording: ${name}`, async () => {
      const fake = fakeMedia({ chunks });
      const recorder = new MicrophoneRecorder(fake.media);
      await recorder.start(() => {});
      await expect(recorder.stop()).rejects.toThrow(text);
      expect(fake.track.stopped).toBe(true);
    });
  }

  it("passes a refusal through untouched and holds nothing open", async () => {
    const refusal = new DOMException("denied", "NotAllowedError");
    const fake = fakeMedia({ refuse: refusal });
    const recorder = new MicrophoneRecorder(fake.media);
    await expect(recorder.start(() => {})).rejects.toBe(refusal);
    expect(recorder.running).toBe(false);
  });

  it("reports a microphone that stops delivering, once, and still hands over what it recorded", async () => {
    const fake = fakeMedia({ chunks: [MP4_START, [1, 2]] });
    const failures: unknown[] = [];
    const recorder = new MicrophoneRecorder(fake.media);
    await recorder.start((error) => failures.push(error));
    fake.track.dispatchEvent(new Event("ended"));
    expect(failures).toHaveLength(1);
    const audio = await recorder.stop();
    expect([...audio.bytes]).toEqual([...MP4_START, 1, 2]);
    fake.track.dispatchEvent(new Event("ended"));
    expect(failures).toHaveLength(1);
    expect(fake.log.at(-1)).toBe("context closed");
  });

  it("a recorder that stopped by itself before the stop still hands over its last data", async () => {
    const fake = fakeMedia({ chunks: [MP4_START] });
    const recorder = new MicrophoneRecorder(fake.media);
    await recorder.start(() => {});
    fake.recorder().endByItself();
    const audio = await recorder.stop();
    expect([...audio.bytes]).toEqual(MP4_START);
  });

  it("knows the containers by their first bytes", () => {
    expect(looksLikeRecording(new Uint8Array(MP4_START))).toBe(true);
    expect(looksLikeRecording(new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0]))).toBe(true);
    expect(looksLikeRecording(new Uint8Array([0x4f, 0x67, 0x67, 0x53]))).toBe(true);
    expect(looksLikeRecording(new Uint8Array([0, 0, 0]))).toBe(false);
  });
});
