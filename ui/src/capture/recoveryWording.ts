// The words of the recovery banner: when the interrupted session ended and how long its recording is.

import type { RecoverableRecording } from "../api/commands";

/** How long ago the recording file was last written, in words, e.g. "2 hours ago". */
export function recoveryWhen(modifiedEpochMs: number | null | undefined, nowMs: number): string {
  if (!modifiedEpochMs) return "earlier";
  const minutes = Math.round((nowMs - modifiedEpochMs) / 60_000);
  if (minutes < 2) return "just now";
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? "an hour ago" : `${hours} hours ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** The recording's length as an adjective ("2½-minute", "45-second"), or its size in MB. */
export function recoverySize(durationSeconds: number | null | undefined, sizeBytes: number): string {
  if (durationSeconds !== null && durationSeconds !== undefined && durationSeconds > 0) {
    const minutes = Math.floor(durationSeconds / 60);
    const seconds = Math.round(durationSeconds - minutes * 60);
    if (minutes === 0) return `${seconds}-second`;
    return seconds >= 30 ? `${minutes}½-minute` : `${minutes}-minute`;
  }
  return `${(sizeBytes / 1_000_000).toFixed(1)} MB`;
}

/**
 * How much of the recording was transcribed before the session ended, e.g. "12 of 47 minutes
 * transcribed" (seconds for a recording under two minutes); null when none of it was.
 */
export function recoveryTranscribed(recording: RecoverableRecording): string | null {
  const done = recording.transcribedSeconds;
  const total = recording.durationSeconds;
  if (done === null || done <= 0 || total === null || total <= 0) return null;
  if (total < 120) {
    const seconds = Math.round(total);
    return `${Math.min(Math.floor(done), seconds)} of ${seconds} seconds transcribed`;
  }
  const minutes = Math.round(total / 60);
  return `${Math.min(Math.floor(done / 60), minutes)} of ${minutes} minutes transcribed`;
}

export const RECOVERY_TITLE = "Recording found from an interrupted session";

/** The banner's sentence in three parts, so that the page can keep "7-second" on one line. */
export function recoverySentence(
  recording: RecoverableRecording,
  nowMs: number,
): { before: string; size: string; after: string } {
  const when = recoveryWhen(recording.modifiedEpochMs, nowMs);
  const size = recoverySize(recording.durationSeconds, recording.sizeBytes);
  return { before: `The app closed unexpectedly ${when}. Your `, size, after: " recording was kept safe." };
}

