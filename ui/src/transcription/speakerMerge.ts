import type { Transcript, TranscriptSegment } from "../session/transcript";

export const MICROPHONE_SPEAKER = "person 1";
export const OTHER_SPEAKER = "person 2";

/** An echo has at least this many words... */
const ECHO_MIN_WORDS = 3;
/** ...overlaps the other side's segment by at least this share of its own length... */
const ECHO_MIN_OVERLAP = 0.5;
/** ...and finds at least this share of its words there. */
const ECHO_MIN_WORD_SHARE = 0.8;
/** Consecutive segments of one speaker at most this many seconds apart become one. */
const JOIN_GAP_SECONDS = 2;

export function echoWords(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .split(/\s+/u)
    .filter((word) => word !== "");
}

/**
 * Whether a microphone-side segment is the microphone picking up the other side: most of its
 * words are spoken on the other side at the same time.
 */
export function isEcho(segment: TranscriptSegment, otherSide: readonly TranscriptSegment[]): boolean {
  const words = echoWords(segment.text);
  if (words.length < ECHO_MIN_WORDS) return false;
  const length = Math.max(0, segment.end - segment.start);
  return otherSide.some((other) => {
    const overlap = Math.min(segment.end, other.end) - Math.max(segment.start, other.start);
    if (length > 0 ? overlap < length * ECHO_MIN_OVERLAP : overlap <= 0) return false;
    const heard = new Set(echoWords(other.text));
    const found = words.filter((word) => heard.has(word)).length;
    return found >= words.length * ECHO_MIN_WORD_SHARE;
  });
}

function nonEmptySegments(transcript: Transcript): TranscriptSegment[] {
  return transcript.segments
    .map((segment) => ({ ...segment, text: segment.text.trim() }))
    .filter((segment) => segment.text !== "");
}

function withText(segments: TranscriptSegment[]): Transcript {
  return { text: segments.map((segment) => segment.text).join("\n"), segments };
}

/**
 * One conversation from the two halves of a meeting: the microphone side (person 1) without its
 * echoes of the other side (person 2), in time order, close turns of one speaker joined.
 */
export function mergeSpeakers(microphone: Transcript, other: Transcript): Transcript {
  const mine = nonEmptySegments(microphone);
  const theirs = nonEmptySegments(other);

  if (mine.length === 0 || theirs.length === 0) {
    const wholeTexts: TranscriptSegment[] = [
      { start: 0, end: 0, speaker: MICROPHONE_SPEAKER, text: microphone.text.trim() },
      { start: 0, end: 0, speaker: OTHER_SPEAKER, text: other.text.trim() },
    ];
    return withText(wholeTexts.filter((segment) => segment.text !== ""));
  }

  // Array.prototype.sort is stable, so equal starts keep microphone-then-other order.
  const timeline = [
    ...mine.filter((segment) => !isEcho(segment, theirs)).map((segment) => ({ ...segment, speaker: MICROPHONE_SPEAKER })),
    ...theirs.map((segment) => ({ ...segment, speaker: OTHER_SPEAKER })),
  ].sort((a, b) => a.start - b.start);

  const joined: TranscriptSegment[] = [];
  for (const segment of timeline) {
    const previous = joined[joined.length - 1];
    if (previous && previous.speaker === segment.speaker && segment.start - previous.end <= JOIN_GAP_SECONDS) {
      previous.text = `${previous.text} ${segment.text}`;
      previous.end = Math.max(previous.end, segment.end);
    } else {
      joined.push({ ...segment });
    }
  }
  return withText(joined);
}
