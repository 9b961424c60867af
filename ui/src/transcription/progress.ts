// The progress box under the capture panel, from the core's "transcription-progress" events.

export interface ProgressEvent {
  done: number;
  total: number;
}

export interface Progress {
  done: number;
  total: number;
  /** When the event with done 0 arrived (ms); the clock for the time left. */
  startedAtMs: number | null;
  secondsPerPart: number | null;
}

export const NO_PROGRESS: Progress = { done: 0, total: 0, startedAtMs: null, secondsPerPart: null };

export function progressAfterEvent(progress: Progress, event: ProgressEvent, nowMs: number): Progress {
  if (event.done === 0) return { done: 0, total: event.total, startedAtMs: nowMs, secondsPerPart: null };
  const secondsPerPart =
    progress.startedAtMs === null ? progress.secondsPerPart : (nowMs - progress.startedAtMs) / 1000 / event.done;
  return { done: event.done, total: event.total, startedAtMs: progress.startedAtMs, secondsPerPart };
}

export interface ProgressView {
  line: string;
  /** Filled share of the bar in percent; null when no bar is shown. */
  barPercent: number | null;
  /** "about N seconds left", or null. */
  timeLeft: string | null;
  note: string;
}

export function describeProgress(progress: Progress, meeting: boolean): ProgressView {
  // The two halves of a meeting report interleaved events of two calls; their counts mean nothing.
  const { done, total } = meeting ? NO_PROGRESS : progress;
  if (total > 1) {
    const secondsLeft = progress.secondsPerPart === null ? 0 : Math.round((total - done) * progress.secondsPerPart);
    return {
      line: `Transcribing part ${Math.min(done + 1, total)} of ${total}…`,
      barPercent: Math.max(8, Math.round((done / total) * 100)),
      timeLeft: secondsLeft > 0 ? `about ${secondsLeft} seconds left` : null,
      note: `Long recording — split into ${total} parts and transcribed one after another. Nothing is lost if a part fails.`,
    };
  }
  return {
    line: "Transcribing your recording…",
    barPercent: null,
    timeLeft: null,
    note: meeting
      ? "Transcribing your side and the other side, then merging with speaker labels."
      : "This can take a moment for a long recording.",
  };
}
