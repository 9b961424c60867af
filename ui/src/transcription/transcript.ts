// The core's transcription result as the page reads it: times in seconds, speaker optional.
export interface TranscriptSegment {
  start: number;
  end: number;
  speaker?: string | null;
  text: string;
}

export interface Transcript {
  text: string;
  segments: TranscriptSegment[];
}
