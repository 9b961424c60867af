import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { cueTime, formatOfPath, hasTimedSegments, toSrt, toVtt } from "../../src/session/subtitles";
import type { TranscriptSegment } from "../../src/session/transcript";

const meeting: TranscriptSegment[] = [
  { start: 0, end: 2.5, speaker: "person 1", text: "Goedemorgen allemaal." },
  { start: 2.75, end: 3661.0456, speaker: "person 2", text: "Hi <all> & --> welcome\n\n\nback" },
  { start: 3700, end: 3701, speaker: "person 1", text: "   " },
];

describe("subtitle files", () => {
  const times: Array<[number, string]> = [
    [0, "00:00:00,000"],
    [2.5, "00:00:02,500"],
    [59.9996, "00:01:00,000"],
    [3661.0456, "01:01:01,046"],
    [36000, "10:00:00,000"],
  ];
  for (const [seconds, text] of times) it(`time ${seconds} s reads ${text}`, () => expect(cueTime(seconds, ",")).toBe(text));

  it("write SubRip cues numbered from 1, with the speaker before the text, blank segments left out", () => {
    expect(toSrt(meeting)).toBe(
      "1\n00:00:00,000 --> 00:00:02,500\n[person 1] Goedemorgen allemaal.\n\n" +
        "2\n00:00:02,750 --> 01:01:01,046\n[person 2] Hi <all> & -> welcome\nback\n",
    );
  });

  it("write WebVTT cues with the speaker as the voice and markup escaped", () => {
    expect(toVtt(meeting)).toBe(
      "WEBVTT\n\n00:00:00.000 --> 00:00:02.500\n<v person 1>Goedemorgen allemaal.\n\n" +
        "00:00:02.750 --> 01:01:01.046\n<v person 2>Hi &lt;all&gt; &amp; -&gt; welcome\nback\n",
    );
  });

  const timed: Array<[string, TranscriptSegment[], boolean]> = [
    ["a meeting's segments", meeting, true],
    ["no segments", [], false],
    ["whole texts without times", [{ start: 0, end: 0, speaker: "person 1", text: "all of it" }], false],
    ["a segment that ends before it starts", [{ start: 2, end: 1, text: "x" }], false],
  ];
  for (const [name, segments, expected] of timed) it(`offer subtitles for ${name}: ${expected}`, () => expect(hasTimedSegments(segments)).toBe(expected));

  const paths: Array<[string, string]> = [
    ["/home/a/notes.SRT", "srt"],
    ["/home/a/notes.vtt", "vtt"],
    ["/home/a/notes.txt", "txt"],
    ["/home/a.srt/notes", "txt"],
  ];
  for (const [path, format] of paths) it(`take ${path} as ${format}`, () => expect(formatOfPath(path)).toBe(format));
});

describe("subtitle files read by ffmpeg", () => {
  const ffmpeg = (() => {
    try {
      execFileSync("ffmpeg", ["-version"], { stdio: "ignore" });
      return true;
    } catch {
      return false;
    }
  })();
  for (const [extension, write] of [
    ["srt", toSrt],
    ["vtt", toVtt],
  ] as const) {
    it.skipIf(!ffmpeg)(`open as ${extension} and keep the cue times`, () => {
      const dir = mkdtempSync(join(tmpdir(), "taliro-subtitles-"));
      const file = join(dir, `meeting.${extension}`);
      writeFileSync(file, write(meeting));
      // Converted back to SubRip by ffmpeg, the times come out as written.
      const back = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "srt", "-"], { encoding: "utf8" });
      expect(back).toContain("00:00:00,000 --> 00:00:02,500");
      expect(back).toContain("00:00:02,750 --> 01:01:01,046");
      expect(back).toContain("Goedemorgen allemaal.");
    });
  }
});
