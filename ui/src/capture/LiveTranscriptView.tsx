// The live transcript under the capture panel while recording: finished text as it arrives, a
// quiet mark for what is in flight, the lag when more than one segment waits, and a visible mark
// where a segment failed. It follows new text unless the user has scrolled up. Its box has its
// full size from the recording's start and keeps a line for the lag, so that nothing below it
// moves as text arrives.
import { useEffect, useRef } from "preact/hooks";
import { createStore, type ReadableStore } from "../shared/store";
import { useStore } from "../shared/useStore";
import { FAILED_MARK, lagSeconds, lagText, LIVE_WAITING_TEXT, TRANSCRIBING_MARK, type LiveLine } from "../transcription/liveTranscript";

/** Within this many pixels of the bottom counts as following the text. */
const FOLLOW_SLACK_PX = 24;
const noRecording: ReadableStore<boolean> = createStore(false);

function Line({ line }: { line: LiveLine }) {
  const speaker = line.speaker && <strong class="live-speaker">[{line.speaker}] </strong>;
  if (line.state === "done")
    return line.text === "" ? null : (
      <p class="live-line">
        {speaker}
        {line.text}
      </p>
    );
  if (line.state === "failed")
    return (
      <p class="live-line live-failed" role="note">
        {speaker}
        {FAILED_MARK}
      </p>
    );
  return (
    <p class="live-line muted" aria-hidden="true">
      {speaker}
      {TRANSCRIBING_MARK}
    </p>
  );
}

/**
 * The lines of `lines`; while `active` says a recording is transcribed as it is made, shown from
 * its start with room kept for them; without `active` (a recovered recording's text so far), shown
 * only when there are lines.
 */
export function LiveTranscriptView({ lines: linesStore, active: activeStore = noRecording }: { lines: ReadableStore<LiveLine[]>; active?: ReadableStore<boolean> }) {
  const lines = useStore(linesStore);
  const active = useStore(activeStore) || (activeStore === noRecording && lines.length > 0);
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  useEffect(() => {
    const element = box.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, [lines]);
  if (!active) return null;
  const lag = lagSeconds(lines);
  return (
    <div class="live-transcript" aria-label="Live transcript" role="region">
      <div
        class="live-lines"
        ref={box}
        aria-live="polite"
        aria-relevant="additions text"
        onScroll={(event) => {
          const element = event.currentTarget;
          following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_SLACK_PX;
        }}
      >
        {lines.length === 0 && <p class="live-waiting muted">{LIVE_WAITING_TEXT}</p>}
        {lines.map((line) => (
          <Line key={line.key} line={line} />
        ))}
      </div>
      <p class="muted small-print live-lag">{lag === null ? "" : lagText(lag)}</p>
    </div>
  );
}
