import { describe, expect, it } from "vitest";
import { applyUpdate, lagSeconds, lagText, type LiveLine, type LiveSegmentUpdate } from "../../src/transcription/liveTranscript";

const update = (change: Partial<LiveSegmentUpdate>): LiveSegmentUpdate => ({
  track: "microphone",
  index: 0,
  start: 0,
  end: 30,
  state: "queued",
  transcript: null,
  ...change,
});

const said = (text: string) => ({ text, segments: [] });

function replay(updates: LiveSegmentUpdate[], meeting = false): LiveLine[] {
  return updates.reduce<LiveLine[]>((lines, next) => applyUpdate(lines, next, meeting), []);
}

describe("the live transcript", () => {
  it.each([
    {
      what: "a segment changes in place as it is sent and transcribed",
      updates: [update({}), update({ state: "transcribing" }), update({ state: "done", transcript: said(" hello ") })],
      meeting: false,
      lines: [["microphone:0", "done", "hello", null]],
    },
    {
      what: "a meeting's two tracks interleave by time, each with its speaker",
      updates: [
        update({ index: 0, start: 0, end: 28, state: "done", transcript: said("mine") }),
        update({ track: "system", index: 0, start: 0, end: 20, state: "done", transcript: said("theirs") }),
        update({ track: "system", index: 1, start: 20, end: 45, state: "failed" }),
        update({ index: 1, start: 28, end: 50, state: "transcribing" }),
      ],
      meeting: true,
      lines: [
        ["microphone:0", "done", "mine", "person 1"],
        ["system:0", "done", "theirs", "person 2"],
        ["system:1", "failed", "", "person 2"],
        ["microphone:1", "transcribing", "", "person 1"],
      ],
    },
    {
      what: "an update from an unknown track or in an unknown state changes nothing",
      updates: [update({ track: "speaker" }), update({ state: "lost" })],
      meeting: false,
      lines: [],
    },
  ])("$what", ({ updates, meeting, lines }) => {
    expect(replay(updates, meeting).map((line) => [line.key, line.state, line.text, line.speaker])).toEqual(lines);
  });

  it.each([
    { what: "all text is in", states: ["done", "done"], lag: null },
    { what: "one segment in flight is no lag worth telling", states: ["done", "transcribing"], lag: null },
    { what: "two segments waiting", states: ["done", "failed", "queued"], lag: 60 },
  ])("tells the lag when more than one segment waits: $what", ({ states, lag }) => {
    const lines = replay(states.map((state, index) => update({ index, start: index * 30, end: index * 30 + 30, state })));
    expect(lagSeconds(lines)).toBe(lag);
  });

  it("counts a meeting's lag per track, since both are sent side by side", () => {
    const lines = replay(
      [
        update({ index: 0, start: 0, end: 30, state: "queued" }),
        update({ index: 1, start: 30, end: 55, state: "queued" }),
        update({ track: "system", index: 0, start: 0, end: 40, state: "queued" }),
      ],
      true,
    );
    expect(lagSeconds(lines)).toBe(55);
    expect(lagText(55)).toBe("Text is 55 s behind the recording");
    expect(lagText(95)).toBe("Text is 1 min 35 s behind the recording");
  });
});
