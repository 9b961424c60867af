// The live transcript under the capture panel: the core's segments of each track as they are cut,
// sent and transcribed, in the order they were spoken.
import type { LiveSegmentUpdate } from "../api/commands";
import { MICROPHONE_SPEAKER, OTHER_SPEAKER } from "./speakerMerge";

export type LiveTrack = "microphone" | "system";
export type LiveSegmentState = "queued" | "transcribing" | "done" | "failed";

/** One change of a segment, as the core's "live-transcript-segment" event carries it. */
export type { LiveSegmentUpdate };

export interface LiveLine {
  key: string;
  track: LiveTrack;
  start: number;
  end: number;
  state: LiveSegmentState;
  text: string;
  /** The speaker label during a meeting; null for a microphone recording alone. */
  speaker: string | null;
}

export const TRANSCRIBING_MARK = "transcribing…";
/** Shown in the live transcript until its first segment is cut, some thirty seconds in. */
export const LIVE_WAITING_TEXT = "The text appears here as the recording goes on.";
export const FAILED_MARK = "This part could not be transcribed yet; it is sent again at Stop.";

const STATES: readonly string[] = ["queued", "transcribing", "done", "failed"];

/** The lines with `update` applied: a new segment joins in time order, a known one changes in place. */
export function applyUpdate(lines: readonly LiveLine[], update: LiveSegmentUpdate, meeting: boolean): LiveLine[] {
  if (update.track !== "microphone" && update.track !== "system") return [...lines];
  if (!STATES.includes(update.state)) return [...lines];
  const track: LiveTrack = update.track;
  const line: LiveLine = {
    key: `${track}:${update.index}`,
    track,
    start: update.start,
    end: update.end,
    state: update.state as LiveSegmentState,
    text: update.transcript?.text.trim() ?? "",
    speaker: meeting ? (track === "microphone" ? MICROPHONE_SPEAKER : OTHER_SPEAKER) : null,
  };
  const others = lines.filter((known) => known.key !== line.key);
  return [...others, line].sort((a, b) => a.start - b.start || a.track.localeCompare(b.track));
}

/**
 * How far the text lags behind the recording, in whole seconds, when more than one segment waits
 * for its text; null otherwise.
 */
export function lagSeconds(lines: readonly LiveLine[]): number | null {
  const waiting = lines.filter((line) => line.state !== "done");
  if (waiting.length <= 1) return null;
  const tracks = new Set(waiting.map((line) => line.track));
  // Tracks run side by side: the lag is the longest of either track's waiting audio.
  let longest = 0;
  for (const track of tracks) {
    const seconds = waiting.filter((line) => line.track === track).reduce((sum, line) => sum + (line.end - line.start), 0);
    longest = Math.max(longest, seconds);
  }
  return Math.round(longest);
}

export function lagText(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return minutes > 0 ? `Text is ${minutes} min ${rest} s behind the recording` : `Text is ${rest} s behind the recording`;
}
