import type { Transcript } from "../session/transcript";

const isBlank = (text: string | null | undefined): boolean => text === null || text === undefined || text.trim() === "";

/** Whether any segment names a speaker. */
export function namesSpeakers(transcript: Transcript): boolean {
  return transcript.segments.some((segment) => !isBlank(segment.speaker));
}

/**
 * A transcript as editor text: one "[speaker] text" line per segment once any segment names a
 * speaker, otherwise the transcript's own text.
 */
export function formatTranscript(transcript: Transcript): string {
  if (!namesSpeakers(transcript)) return transcript.text;
  return transcript.segments
    .map((segment) => {
      const speaker = isBlank(segment.speaker) ? "speaker_unknown" : segment.speaker!.trim();
      return `[${speaker}] ${segment.text.trim()}`;
    })
    .join("\n");
}
