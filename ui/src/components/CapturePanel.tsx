// The capture panel: recovery banner, the idle, recording and ready faces, and the progress box.
import { useEffect, useState } from "preact/hooks";
import { levelTracePoints, meetingTooltip, readyLine, TRANSCRIBING_TOOLTIP } from "../capture/panelTexts";
import { formatElapsed } from "../capture/recorderFormat";
import { RECOVERY_TITLE, recoverySentence } from "../capture/recoveryWording";
import { describeProgress } from "../transcription/progress";
import { capture, captureState, intake, microphone, recoveredRecording, transcription } from "../stores/capture";
import { useStore } from "../stores/store";
import { DiscardDialog } from "./DiscardDialog";
import { MicIcon, TrashIcon, UploadIcon, VideoIcon, WarningIcon } from "./icons";

/** The input's levels, redrawn every display frame while the microphone records. */
function LevelTrace() {
  const [points, setPoints] = useState("");
  useEffect(() => {
    let frame = requestAnimationFrame(function draw() {
      const levels = microphone.levels();
      if (levels) setPoints(levelTracePoints(levels));
      frame = requestAnimationFrame(draw);
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <svg class="level-trace" width="60" height="16" viewBox="0 0 60 16" aria-hidden="true" focusable="false">
      <polyline points={points} fill="none" stroke="currentColor" stroke-width="1.2" />
    </svg>
  );
}

function RecoveryBanner() {
  const recording = useStore(recoveredRecording);
  if (!recording) return null;
  const sentence = recoverySentence(recording, Date.now());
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
      </div>
      <div class="row">
        <button
          type="button"
          class="primary"
          onClick={() => {
            recoveredRecording.set(null);
            void capture.recover(recording);
          }}
        >
          Recover recording
        </button>
        <button
          type="button"
          onClick={() => {
            recoveredRecording.set(null);
            void capture.discardRecovered();
          }}
        >
          Discard
        </button>
      </div>
    </div>
  );
}

function IdleFace({ transcribing }: { transcribing: boolean }) {
  const { support } = useStore(captureState);
  const busyTitle = transcribing ? TRANSCRIBING_TOOLTIP : undefined;
  return (
    <div class="capture-buttons">
      <button type="button" class="primary" disabled={transcribing} title={busyTitle} onClick={() => void capture.record()}>
        <MicIcon /> Record
      </button>
      <button
        type="button"
        disabled={transcribing || !support?.supported}
        title={meetingTooltip(transcribing, support)}
        onClick={() => void capture.recordMeeting()}
      >
        <VideoIcon /> Record Online Meeting
      </button>
      <button type="button" disabled={transcribing} title={busyTitle} onClick={() => void intake.upload()}>
        <UploadIcon /> Upload
      </button>
    </div>
  );
}

function RecordingFace() {
  const { elapsedSeconds, meetingActive, stopping } = useStore(captureState);
  return (
    <div class="capture-buttons">
      <span class="recording-status">
        <span class="recording-dot" aria-hidden="true" />
        <LevelTrace />
        {meetingActive && <span class="badge">Meeting</span>}
        <span class="elapsed" role="timer" aria-label="Recording time">
          {formatElapsed(elapsedSeconds)}
        </span>
      </span>
      <button type="button" title="Stop recording (do not transcribe)" disabled={stopping} onClick={() => void capture.stop()}>
        Stop
      </button>
      <button
        type="button"
        class="primary"
        title="Stop and immediately transcribe"
        disabled={stopping}
        onClick={() => void capture.stopAndTranscribe()}
      >
        Stop &amp; Transcribe
      </button>
    </div>
  );
}

function ReadyFace({ transcribing }: { transcribing: boolean }) {
  const { elapsedSeconds, merging } = useStore(captureState);
  const [discarding, setDiscarding] = useState(false);
  return (
    <div class="capture-buttons">
      <span class="ready-line">{readyLine(elapsedSeconds)}</span>
      <button type="button" class="primary" disabled={transcribing || merging} onClick={() => void capture.transcribe()}>
        {merging ? "Merging tracks…" : transcribing ? "Transcribing…" : "Transcribe"}
      </button>
      <button type="button" title="Save a copy to your computer" disabled={merging} onClick={() => void capture.saveCopy()}>
        Save Copy
      </button>
      <button
        type="button"
        class="icon-button danger"
        title="Discard recording (or save first)"
        aria-label="Discard recording (or save first)"
        onClick={() => setDiscarding(true)}
      >
        <TrashIcon />
      </button>
      {discarding && <DiscardDialog onClose={() => setDiscarding(false)} />}
    </div>
  );
}

function ProgressBox() {
  const { progress, meeting } = useStore(transcription);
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
  const { recording, stopping, recordingPath } = useStore(captureState);
  const { transcribing } = useStore(transcription);
  const face = recording || stopping ? "recording" : recordingPath ? "ready" : "idle";
  return (
    <section id="capture-panel" class="capture-panel" aria-label="Capture" data-face={face}>
      <RecoveryBanner />
      {face === "idle" && <IdleFace transcribing={transcribing} />}
      {face === "recording" && <RecordingFace />}
      {face === "ready" && <ReadyFace transcribing={transcribing} />}
      {transcribing && <ProgressBox />}
    </section>
  );
}
