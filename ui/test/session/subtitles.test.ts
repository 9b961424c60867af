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

// Follows each "<" and "{" of SubRip text, so that players show no tag as markup.
const ZWSP = "\u200b";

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
        `2\n00:00:02,750 --> 01:01:01,046\n[person 2] Hi <${ZWSP}all> & -> welcome\nback\n`,
    );
  });

  it("write WebVTT cues with the speaker as the voice and markup escaped", () => {
    expect(toVtt(meeting)).toBe(
      "WEBVTT\n\n00:00:00.000 --> 00:00:02.500\n<v person 1>Goedemorgen allemaal.\n\n" +
        "00:00:02.750 --> 01:01:01.046\n<v person 2>Hi &lt;all&gt; &amp; -&gt; welcome\nback\n",
    );
  });

  // Text and times a reader would take for something else: each format's cue as written.
  const awkward: Array<[string, TranscriptSegment, string, string]> = [
    [
      "blank lines of carriage returns alone are dropped, and every line break is one",
      { start: 1, end: 2, text: "one\r\rtwo\r\n\r\nthree\rfour" },
      "1\n00:00:01,000 --> 00:00:02,000\none\ntwo\nthree\nfour\n",
      "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\none\ntwo\nthree\nfour\n",
    ],
    [
      "a cue of no length lasts a millisecond in WebVTT, whose end must follow its start",
      { start: 4.0002, end: 4.0004, text: "Ja." },
      "1\n00:00:04,000 --> 00:00:04,000\nJa.\n",
      "WEBVTT\n\n00:00:04.000 --> 00:00:04.001\nJa.\n",
    ],
    [
      "SubRip tags and override blocks are broken so that players show them as text",
      { start: 0, end: 1, speaker: "<b>", text: "<i>so</i> {\\an8}<font color=red>" },
      `1\n00:00:00,000 --> 00:00:01,000\n[<${ZWSP}b>] <${ZWSP}i>so<${ZWSP}/i> {${ZWSP}\\an8}<${ZWSP}font color=red>\n`,
      "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n<v &lt;b&gt;>&lt;i&gt;so&lt;/i&gt; {\\an8}&lt;font color=red&gt;\n",
    ],
  ];
  for (const [name, segment, srt, vtt] of awkward) {
    it(`write ${name}`, () => {
      expect(toSrt([segment])).toBe(srt);
      expect(toVtt([segment])).toBe(vtt);
    });
  }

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

  it.skipIf(!ffmpeg)("read SubRip text that looks like markup as the text itself", () => {
    const dir = mkdtempSync(join(tmpdir(), "taliro-subtitles-"));
    const file = join(dir, "markup.srt");
    const text = "Use <b>bold</b>, {\\b1}this{\\b0} & <all> of it";
    writeFileSync(file, toSrt([{ start: 0, end: 1, text }]));
    // ffmpeg's SubRip reader turns the tags players read into styling; written out as WebVTT,
    // what it took for text is all that is left.
    const back = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "webvtt", "-"], { encoding: "utf8" });
    expect(back.split("\n")[3]!.replaceAll("\u200b", "")).toBe(text);
  });
});
