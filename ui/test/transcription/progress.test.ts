import { describe, expect, it } from "vitest";
import { NO_PROGRESS, describeProgress, progressAfterEvent, type ProgressEvent } from "../../src/transcription/progress";

// Feeds events at the given seconds after the first and describes the result.
function after(events: Array<[number, ProgressEvent]>, meeting = false) {
  let progress = NO_PROGRESS;
  for (const [seconds, event] of events) progress = progressAfterEvent(progress, event, 1_000_000 + seconds * 1000);
  return describeProgress(progress, meeting);
}

describe("progress display", () => {
  const longNote = (n: number) =>
    `Long recording — split into ${n} parts and transcribed one after another. Nothing is lost if a part fails.`;
  const cases: Array<[string, Array<[number, ProgressEvent]>, boolean, object]> = [
    [
      "0 of 5: part 1 and an 8 % bar, no time yet",
      [[0, { done: 0, total: 5 }]],
      false,
      { line: "Transcribing part 1 of 5…", barPercent: 8, timeLeft: null, note: longNote(5) },
    ],
    [
      "2 of 5 after 60 s: about 90 seconds left",
      [[0, { done: 0, total: 5 }], [30, { done: 1, total: 5 }], [60, { done: 2, total: 5 }]],
      false,
      { line: "Transcribing part 3 of 5…", barPercent: 40, timeLeft: "about 90 seconds left" },
    ],
    [
      "all done: the last part named, a full bar, nothing left",
      [[0, { done: 0, total: 3 }], [30, { done: 3, total: 3 }]],
      false,
      { line: "Transcribing part 3 of 3…", barPercent: 100, timeLeft: null },
    ],
    [
      "an event without its start: no time left",
      [[5, { done: 1, total: 4 }]],
      false,
      { line: "Transcribing part 2 of 4…", barPercent: 25, timeLeft: null },
    ],
    [
      "one part: the plain line",
      [[0, { done: 0, total: 1 }]],
      false,
      { line: "Transcribing your recording…", barPercent: null, note: "This can take a moment for a long recording." },
    ],
    [
      "a meeting shows no parts",
      [[0, { done: 0, total: 5 }], [10, { done: 1, total: 5 }]],
      true,
      {
        line: "Transcribing your recording…",
        barPercent: null,
        timeLeft: null,
        note: "Transcribing your side and the other side, then merging with speaker labels.",
      },
    ],
    ["no events", [], false, { line: "Transcribing your recording…", barPercent: null }],
  ];
  for (const [name, events, meeting, expected] of cases) it(name, () => expect(after(events, meeting)).toMatchObject(expected));
});
