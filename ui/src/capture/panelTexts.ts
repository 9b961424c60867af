import type { CaptureSupport } from "../api/commands";
import { formatElapsed } from "./recorderFormat";

export const TRANSCRIBING_TOOLTIP = "Transcribing… please wait";
/** The recovery banner's tooltip while the panel is busy with a recording or a transcription. */
export const TRANSCRIBING_OR_RECORDING = "Available once the current recording or transcription has finished";
/**
 * Why a recovered recording waits while another is ready: taking it over would replace a file
 * that is still the recording.
 */
export const RECOVER_LATER = "Save or discard the current recording first";

export function readyLine(elapsedSeconds: number): string {
  return `Recording ready (${formatElapsed(elapsedSeconds)})`;
}

/** The tooltip of "Record Online Meeting". */
export function meetingTooltip(transcribing: boolean, support: CaptureSupport | null): string {
  if (transcribing) return TRANSCRIBING_TOOLTIP;
  return support?.reason ?? "Record audio from this meeting";
}

/**
 * The live level trace: time-domain samples (-1 to 1) as the points of a polyline across a
 * `width` × `height` box, silence on the middle line.
 */
export function levelTracePoints(samples: ArrayLike<number>, width = 60, height = 16): string {
  if (samples.length === 0) return "";
  const step = samples.length > 1 ? width / (samples.length - 1) : 0;
  const points: string[] = [];
  for (let i = 0; i < samples.length; i++) {
    const sample = Math.max(-1, Math.min(1, samples[i]!));
    points.push(`${(i * step).toFixed(2)},${((1 - sample) * (height / 2)).toFixed(2)}`);
  }
  return points.join(" ");
}
