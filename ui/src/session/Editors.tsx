// The transcript and report editors with their buttons, counter, hint and error box.
import type { ComponentChildren } from "preact";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { counterText, isBlank } from "./counts";
import { currentSegments } from "./sessionStore";
import { hasTimedSegments } from "./subtitles";

// An editor's label, tied to its text area `id`, with the editor's small buttons beside it.
function EditorHead({ id, label, children }: { id: string; label: string; children: ComponentChildren }) {
  return (
    <div class="editor-head">
      <label id={`${id}-label`} for={id}>
        {label}
      </label>
      <div class="editor-actions">{children}</div>
    </div>
  );
}

export function TranscriptEditor() {
  const { session } = useStores();
  const state = useStore(session.state);
  const { transcript, summarizing, savingTranscript: saving } = state;
  const timed = hasTimedSegments(currentSegments(state));
  return (
    <section class="editor" aria-labelledby="transcript-label">
      <EditorHead id="transcript" label="Transcript">
        <button type="button" class="small" title="Copy the transcript" onClick={session.copyTranscript}>
          Copy
        </button>
        <button
          type="button"
          class="small"
          title={timed ? "Save the transcript as text or subtitles" : "Save the transcript as text"}
          disabled={isBlank(transcript) || saving}
          onClick={session.saveTranscriptAs}
        >
          {saving ? "Saving…" : "Save as file…"}
        </button>
        <button type="button" class="small" title="Clear the transcript and summary" disabled={summarizing} onClick={session.clearEditors}>
          Clear
        </button>
      </EditorHead>
      <textarea
        id="transcript"
        rows={7}
        placeholder="Record, upload or type here…"
        value={transcript}
        onInput={(event) => session.editTranscript(event.currentTarget.value)}
      />
      <p class="counter" aria-live="off">
        {counterText(transcript)}
      </p>
    </section>
  );
}

export function ReportEditor() {
  const { session } = useStores();
  const { report, summarizing, reading, reportIncomplete, summarizeError, savingReport: saving } = useStore(session.state);
  const empty = report === "";
  // The Stop button goes once the report ends; the keyboard moves on to the text it kept.
  const stop = () => {
    document.getElementById("summary")?.focus();
    void session.stopSummary();
  };
  return (
    <>
      {/* Its line is always kept, so that the editor does not move when a report starts or ends. */}
      <p class="hint" style={empty || summarizing ? { visibility: "hidden" } : undefined} aria-hidden={empty || summarizing}>
        Not quite right? Pick another style above and press Summarize again — your transcript stays as it is.
      </p>
      <section class="editor" aria-labelledby="summary-label">
        <EditorHead id="summary" label="Summary">
          <span class="report-status" role="status">
            {summarizing && reading ? "The model is reading the transcript…" : ""}
          </span>
          <button type="button" class="small" title="Clear the summary" disabled={summarizing} onClick={session.clearReport}>
            Clear
          </button>
        </EditorHead>
        <textarea
          id="summary"
          rows={9}
          placeholder="Your summary will appear here"
          value={report}
          readOnly={summarizing}
          aria-busy={summarizing}
          onInput={(event) => session.editReport(event.currentTarget.value)}
        />
        <div class="editor-foot">
          <button type="button" disabled={empty} onClick={session.copyReport}>
            Copy
          </button>
          <button type="button" disabled={empty || saving} onClick={session.saveSummaryAs}>
            {saving ? "Saving…" : "Save as file…"}
          </button>
          {summarizing && (
            <button type="button" class="stop" title="Stop the summary; what is written stays" onClick={stop}>
              Stop
            </button>
          )}
        </div>
        {reportIncomplete && (
          <p class="note-box" role="note">
            This summary is incomplete: the model stopped answering before it finished.
          </p>
        )}
        {summarizeError && (
          <p class="error-box" role="alert">
            {summarizeError}
          </p>
        )}
      </section>
    </>
  );
}
