// The capture panel: recovery banner, the idle, recording and ready faces, and the progress box.
import { useEffect, useState } from "preact/hooks";
import { MicIcon, TrashIcon, UploadIcon, VideoIcon, WarningIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { describeProgress } from "../transcription/progress";
import { captureInProgress } from "./captureController";
import { refusalOf } from "./capturePhase";
import { DiscardDialog } from "./DiscardDialog";
import { LiveTranscriptView } from "./LiveTranscriptView";
import { levelTracePoints, meetingTooltip, readyLine, TRANSCRIBING_TOOLTIP } from "./panelTexts";
import { formatElapsed } from "./recorderFormat";
import { RECOVERY_TITLE, recoverySentence, recoveryTranscribed } from "./recoveryWording";

/**
 * How often the trace looks for new levels: as often as the core's level is read. Drawn every
 * display frame instead, the page would never rest while recording.
 */
const TRACE_REDRAW_MS = 100;

/** The input's levels, redrawn ten times a second while the microphone records. */
function LevelTrace() {
  const { capture } = useStores();
  const [points, setPoints] = useState("");
  useEffect(() => {
    const draw = () => {
      const levels = capture.levels();
      if (levels) setPoints(levelTracePoints(levels));
    };
    draw();
    const timer = setInterval(draw, TRACE_REDRAW_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <svg class="level-trace" width="60" height="16" viewBox="0 0 60 16" aria-hidden="true" focusable="false">
      <polyline points={points} fill="none" stroke="currentColor" stroke-width="1.2" />
    </svg>
  );
}

function RecoveryBanner({ transcribing }: { transcribing: boolean }) {
  const { capture } = useStores();
  const recording = useStore(capture.recovered);
  const state = useStore(capture.state);
  if (!recording) return null;
  // While a recording is made, stopped, mixed or transcribed the banner waits: taking the recovered
  // file over then would replace a file that is still in use.
  const recoverRefusal = refusalOf("recover", state.phase, transcribing);
  const discardRefusal = refusalOf("discardRecovered", state.phase, transcribing);
  const sentence = recoverySentence(recording, Date.now());
  const transcribed = recoveryTranscribed(recording);
  return (
    <div class="recovery" role="region" aria-label={RECOVERY_TITLE}>
      <WarningIcon />
      <div class="recovery-text">
        <strong>{RECOVERY_TITLE}</strong>
        <p>
          {sentence.before}
          <span class="no-wrap">{sentence.size}</span>
          {sentence.after}
        </p>
        {transcribed !== null && <p class="recovery-transcribed">{transcribed}</p>}
      </div>
      <div class="row">
        <button
          type="button"
          class="primary"
          disabled={recoverRefusal !== null}
          title={recoverRefusal?.text}
          onClick={() => capture.recover(recording)}
        >
          Recover recording
        </button>
        <button type="button" disabled={discardRefusal !== null} title={discardRefusal?.text} onClick={capture.discardRecovered}>
          Discard
        </button>
      </div>
    </div>
  );
}

function IdleFace({ transcribing }: { transcribing: boolean }) {
  const { capture, transcription } = useStores();
  const { support } = useStore(capture.state);
  const busyTitle = transcribing ? TRANSCRIBING_TOOLTIP : undefined;
  return (
    <div class="capture-buttons">
      <button type="button" class="primary" disabled={transcribing} title={busyTitle} onClick={() => void capture.controller.record()}>
        <MicIcon /> Record
      </button>
      <button
        type="button"
        disabled={transcribing || !support?.supported}
        title={meetingTooltip(transcribing, support)}
        onClick={() => void capture.controller.recordMeeting()}
      >
        <VideoIcon /> Record Online Meeting
      </button>
      <button type="button" disabled={transcribing} title={busyTitle} onClick={() => void transcription.intake.upload()}>
        <UploadIcon /> Upload
      </button>
    </div>
  );
}

function RecordingFace() {
  const { capture } = useStores();
  const { elapsedSeconds, meetingActive, stopping } = useStore(capture.state);
  return (
    <div class="capture-buttons">
      <span class="recording-status">
        {/* Blinks with the seconds of the timer: an endless animation would repaint the window every frame. */}
        <span class={elapsedSeconds % 2 === 1 ? "recording-dot dimmed" : "recording-dot"} aria-hidden="true" />
        <LevelTrace />
        {meetingActive && <span class="badge">Meeting</span>}
        <span class="elapsed" role="timer" aria-label="Recording time">
          {formatElapsed(elapsedSeconds)}
        </span>
      </span>
      <button type="button" title="Stop recording (do not transcribe)" disabled={stopping} onClick={() => void capture.controller.stop()}>
        Stop
      </button>
      <button
        type="button"
        class="primary"
        title="Stop and immediately transcribe"
        disabled={stopping}
        onClick={() => void capture.controller.stopAndTranscribe()}
      >
        Stop &amp; Transcribe
      </button>
    </div>
  );
}

// One thing at a time: while the meeting's tracks are mixed or a transcription runs, the
// recording's file is in use, so nothing may transcribe, copy or delete it again.
function ReadyFace({ transcribing }: { transcribing: boolean }) {
  const { capture } = useStores();
  const state = useStore(capture.state);
  const { elapsedSeconds, merging } = state;
  const busy = captureInProgress(state, transcribing);
  const [discarding, setDiscarding] = useState(false);
  return (
    <div class="capture-buttons">
      <span class="ready-line">{readyLine(elapsedSeconds)}</span>
      <button type="button" class="primary" disabled={busy} onClick={() => void capture.controller.transcribe()}>
        {merging ? "Merging tracks…" : transcribing ? "Transcribing…" : "Transcribe"}
      </button>
      <button type="button" title="Save a copy to your computer" disabled={busy} onClick={() => void capture.controller.saveCopy()}>
        Save Copy
      </button>
      <button
        type="button"
        class="icon-button danger"
        title="Discard recording (or save first)"
        aria-label="Discard recording (or save first)"
        disabled={busy}
        onClick={() => setDiscarding(true)}
      >
        <TrashIcon />
      </button>
      {discarding && <DiscardDialog onClose={() => setDiscarding(false)} />}
    </div>
  );
}

function ProgressBox() {
  const { transcription } = useStores();
  const { progress, meeting } = useStore(transcription.status);
  const view = describeProgress(progress, meeting);
  return (
    <div class="progress-box" role="status" aria-live="polite">
      <div class="progress-line">
        <span class="spinner small-spinner" aria-hidden="true" />
        <strong>{view.line}</strong>
        {view.timeLeft && <span class="muted">{view.timeLeft}</span>}
      </div>
      {view.barPercent !== null && (
        <div class="progress-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={view.barPercent}>
          <div style={{ width: `${view.barPercent}%` }} />
        </div>
      )}
      <p class="muted small-print">{view.note}</p>
    </div>
  );
}

export function CapturePanel() {
  const { capture, transcription } = useStores();
  const { recording, stopping, recordingPath } = useStore(capture.state);
  const { transcribing } = useStore(transcription.status);
  const face = recording || stopping ? "recording" : recordingPath ? "ready" : "idle";
  return (
    <section id="capture-panel" class="capture-panel" aria-label="Capture" data-face={face}>
      <RecoveryBanner transcribing={transcribing} />
      {face === "idle" && <IdleFace transcribing={transcribing} />}
      {face === "recording" && <RecordingFace />}
      {face === "recording" && <LiveTranscriptView lines={capture.liveLines} active={capture.liveActive} />}
      {face === "ready" && <ReadyFace transcribing={transcribing} />}
      {face === "ready" && <LiveTranscriptView lines={capture.textSoFar} />}
      {transcribing && <ProgressBox />}
    </section>
  );
}
