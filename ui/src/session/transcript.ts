// The core's transcription result as the page reads it: times in seconds. The speaker is
// optional here, because segments kept in older history entries may lack it.
import type * as wire from "../api/commands";

export type TranscriptSegment = Omit<wire.TranscriptSegment, "speaker"> & { speaker?: string | null };

export type Transcript = Omit<wire.Transcript, "segments"> & { segments: TranscriptSegment[] };
