// A transcript's timed segments as subtitle files: SubRip (.srt) and WebVTT (.vtt).
import type { TranscriptSegment } from "./transcript";

export type TranscriptFormat = "txt" | "srt" | "vtt";

/** Whether the segments carry times worth a subtitle file: some, none running backwards, not all at zero. */
export function hasTimedSegments(segments: readonly TranscriptSegment[]): boolean {
  return (
    segments.length > 0 &&
    segments.every((segment) => Number.isFinite(segment.start) && Number.isFinite(segment.end) && segment.start >= 0 && segment.end >= segment.start) &&
    segments.some((segment) => segment.end > 0)
  );
}

const milliseconds = (seconds: number) => Math.round(seconds * 1000);

/** "01:02:03,456" (SubRip) or "01:02:03.456" (WebVTT) from seconds. */
export function cueTime(seconds: number, separator: "," | "."): string {
  return timeOfMs(milliseconds(seconds), separator);
}

function timeOfMs(total: number, separator: "," | "."): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const hours = Math.floor(total / 3_600_000);
  const minutes = Math.floor(total / 60_000) % 60;
  const secs = Math.floor(total / 1000) % 60;
  return `${two(hours)}:${two(minutes)}:${two(secs)}${separator}${String(total % 1000).padStart(3, "0")}`;
}

// A cue's text may not hold an empty line (it would end the cue) nor the timing arrow. Readers
// end a line at a carriage return as at a line feed, so every break becomes one line feed.
const cueText = (text: string) =>
  text
    .trim()
    .replace(/\r\n?/g, "\n")
    .replace(/\s*\n\s*\n\s*/g, "\n")
    .replace(/-->/g, "->");

const spoken = (segments: readonly TranscriptSegment[]) => segments.filter((segment) => segment.text.trim() !== "");

const speakerOf = (segment: TranscriptSegment) => segment.speaker?.trim() ?? "";

// SubRip has no escape, and players read "<b>"-like tags and "{\\an8}"-like override blocks in
// it: a zero-width space after each opening mark leaves them as the text that was said.
const breakSrtMarkup = (text: string) => text.replace(/[<{]/g, "$&\u200b");

/** SubRip cues, numbered from 1; a speaker is written before the text as "[person 1]". */
export function toSrt(segments: readonly TranscriptSegment[]): string {
  return spoken(segments)
    .map((segment, at) => {
      const speaker = breakSrtMarkup(speakerOf(segment));
      const text = breakSrtMarkup(cueText(segment.text));
      return `${at + 1}\n${cueTime(segment.start, ",")} --> ${cueTime(segment.end, ",")}\n${speaker ? `[${speaker}] ${text}` : text}\n`;
    })
    .join("\n");
}

const escapeVtt = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** WebVTT cues; a speaker is the cue's voice ("<v person 1>"). A cue ends at least a millisecond after it starts, as WebVTT requires. */
export function toVtt(segments: readonly TranscriptSegment[]): string {
  const cues = spoken(segments).map((segment) => {
    const speaker = speakerOf(segment);
    const text = escapeVtt(cueText(segment.text));
    const start = milliseconds(segment.start);
    const end = Math.max(milliseconds(segment.end), start + 1);
    return `${timeOfMs(start, ".")} --> ${timeOfMs(end, ".")}\n${speaker ? `<v ${escapeVtt(speaker)}>${text}` : text}\n`;
  });
  return ["WEBVTT\n", ...cues].join("\n");
}

/** The format a chosen file name asks for; text for any other extension. */
export function formatOfPath(path: string): TranscriptFormat {
  const extension = /\.([^./\\]+)$/.exec(path)?.[1]?.toLowerCase();
  return extension === "srt" || extension === "vtt" ? extension : "txt";
}
