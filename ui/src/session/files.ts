// Suggested file names.
import { localParts } from "../shared/dates";

/** "summary_2026-12-14_14-05.md" from local time. */
export function reportFileName(at: Date): string {
  const { year, month, day, hour, minute } = localParts(at);
  return `summary_${year}-${month}-${day}_${hour}-${minute}.md`;
}

/** "transcript_2026-12-14_14-05.txt" from local time. */
export function transcriptFileName(at: Date): string {
  const { year, month, day, hour, minute } = localParts(at);
  return `transcript_${year}-${month}-${day}_${hour}-${minute}.txt`;
}
