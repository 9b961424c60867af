import { describe, expect, it } from "vitest";
import { formatTranscript } from "../../src/transcription/formatTranscript";
import { isEcho, mergeSpeakers } from "../../src/transcription/speakerMerge";
import type { Transcript, TranscriptSegment } from "../../src/session/transcript";

const seg = (start: number, end: number, text: string, speaker?: string | null): TranscriptSegment =>
  speaker === undefined ? { start, end, text } : { start, end, text, speaker };
const transcript = (segments: TranscriptSegment[], text = segments.map((s) => s.text).join(" ")): Transcript => ({
  text,
  segments,
});

describe("echo test", () => {
  const other = [seg(10.5, 13.0, "Well, yes I agree with that entirely.")];
  const cases: Array<[string, TranscriptSegment, TranscriptSegment[], boolean]> = [
    ["five words heard on the other side at the same time", seg(10, 12, "Yes, I agree with that."), other, true],
    ["a one-word segment is never an echo", seg(10, 12, "yes"), other, false],
    ["two words are too few", seg(10, 12, "agree entirely"), other, false],
    ["overlap below half of its own length", seg(8, 12, "yes I agree with that"), other, false],
    ["overlap of exactly half", seg(9.5, 11.5, "yes I agree with that"), other, true],
    ["no overlap at all", seg(20, 22, "yes I agree with that"), other, false],
    ["four of five words (80 %) is enough", seg(10, 12, "yes I agree with this"), other, true],
    ["three of five words (60 %) is not", seg(10, 12, "yes I agree on this"), other, false],
    ["a zero-length segment overlaps nothing", seg(11, 11, "yes I agree with that"), other, false],
        ["an inverted segment counts as zero length", seg(12, 11, "yes I agree with that"), other, false],
    ["punctuation and case are ignored", seg(10, 12, "YES!! I... agree, with THAT"), other, true],
    ["repeats count each time", seg(10, 12, "no no no no yes"), [seg(10, 12, "yes maybe")], false],
    ["any one of several segments may match", seg(10, 12, "yes I agree with that"), [seg(0, 1, "hello"), ...other], true],
    ["letters of other scripts count as words", seg(10, 12, "ja ik ben één"), [seg(10, 12, "ja ik ben één")], true],
  ];
  for (const [name, segment, otherSide, expected] of cases) {
    it(name, () => expect(isEcho(segment, otherSide)).toBe(expected));
  }
});

describe("two-speaker merge", () => {
  it("drops the microphone's echo and orders both speakers by time", () => {
    const merged = mergeSpeakers(
      transcript([seg(0, 4, "Hello, can you hear me?"), seg(10, 12, "yes I agree with that")]),
      transcript([seg(5, 8, "Yes, loud and clear."), seg(9.5, 13, "Yes I agree with that fully.")]),
    );
    expect(merged.segments.map((s) => [s.speaker, s.text])).toEqual([
      ["person 1", "Hello, can you hear me?"],
      ["person 2", "Yes, loud and clear. Yes I agree with that fully."],
    ]);
    expect(merged.text).toBe("Hello, can you hear me?\nYes, loud and clear. Yes I agree with that fully.");
  });

  const joinCases: Array<[string, number, number]> = [
    ["a gap of exactly 2 s joins", 7.0, 1],
    ["a gap of 2.1 s keeps them apart", 7.1, 2],
    ["an overlapping start joins", 4.0, 1],
  ];
  for (const [name, secondStart, count] of joinCases) {
    it(name, () => {
      const merged = mergeSpeakers(transcript([seg(20, 21, "later me")]), transcript([seg(3, 5, "first"), seg(secondStart, 9, "second")]));
      const theirs = merged.segments.filter((s) => s.speaker === "person 2");
      expect(theirs).toHaveLength(count);
      if (count === 1) expect(theirs[0]).toMatchObject({ start: 3, end: 9, text: "first second" });
    });
  }

  it("a joined segment keeps the later end", () => {
    const merged = mergeSpeakers(transcript([seg(20, 21, "me")]), transcript([seg(0, 10, "long"), seg(1, 3, "inside")]));
    expect(merged.segments[0]).toMatchObject({ start: 0, end: 10, text: "long inside" });
  });

  it("keeps the microphone first on equal starts and trims and drops empty texts", () => {
    const merged = mergeSpeakers(
      transcript([seg(1, 2, "  mine  "), seg(3, 4, "   ")]),
      transcript([seg(1, 2, " theirs ")]),
    );
    expect(merged.segments.map((s) => [s.speaker, s.text])).toEqual([
      ["person 1", "mine"],
      ["person 2", "theirs"],
    ]);
  });

  const oneSided: Array<[string, Transcript, Transcript, string]> = [
    ["microphone side empty", transcript([], ""), transcript([seg(0, 3, "Only them.")]), "[person 2] Only them."],
    ["other side empty", transcript([seg(0, 3, "Only me.")]), transcript([], "  "), "[person 1] Only me."],
    [
      "segments blank on one side: whole texts",
      transcript([seg(0, 1, " ")], " my text "),
      transcript([seg(0, 3, "a")], "their text"),
      "[person 1] my text\n[person 2] their text",
    ],
    ["both empty", transcript([], ""), transcript([], ""), ""],
  ];
  for (const [name, mine, theirs, formatted] of oneSided) {
    it(`one side without segments: ${name}`, () => {
      const merged = mergeSpeakers(mine, theirs);
      for (const segment of merged.segments) expect([segment.start, segment.end]).toEqual([0, 0]);
      expect(formatTranscript(merged)).toBe(formatted);
    });
  }
});

describe("formatting a transcript", () => {
  const cases: Array<[string, Transcript, string]> = [
    ["no speakers: the text unchanged", transcript([seg(0, 1, "a"), seg(1, 2, "b")], "  The text, as is. "), "  The text, as is. "],
    ["blank speakers only: the text", transcript([seg(0, 1, "a", "  ")], "whole"), "whole"],
    [
      "speakers: one trimmed line each, unknown for blank",
      transcript([seg(0, 1, " hi ", " A "), seg(1, 2, "there", null), seg(2, 3, "you", "")], "ignored"),
      "[A] hi\n[speaker_unknown] there\n[speaker_unknown] you",
    ],
  ];
  for (const [name, input, expected] of cases) it(name, () => expect(formatTranscript(input)).toBe(expected));
});
