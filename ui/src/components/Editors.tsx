// The transcript and summary editors with their buttons, counter, hint and error box.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { invoke, saveFileDialog } from "../bridge";
import { copyText } from "../clipboard";
import { counterText, isBlank } from "../logic/counts";
import { errorText } from "../logic/errorText";
import { summaryFileName, transcriptFileName } from "../logic/files";
import { formatOfPath, hasTimedSegments, toSrt, toVtt } from "../logic/subtitles";
import { clearEditors, clearSummary, currentSegments, editSummary, patchSession, session } from "../stores/session";
import { useStore } from "../stores/store";
import { notify } from "../stores/toasts";

async function copyWithToast(text: string, done: string): Promise<void> {
  try {
    await copyText(text);
    notify(done, "success");
  } catch (error) {
    notify(errorText(error), "error");
  }
}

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

type FileFilter = { name: string; extensions: string[] };

/** Asks where to save, writes what `content` makes for the chosen path, and says so; "Saving…" meanwhile. */
function useSaveAsFile(done: string) {
  const [saving, setSaving] = useState(false);
  const save = async (defaultPath: string, filters: FileFilter[], content: (path: string) => string) => {
    setSaving(true);
    try {
      const path = await saveFileDialog({ defaultPath, filters });
      if (path === null) return;
      await invoke("write_text_file", { path, content: content(path) });
      notify(done, "success");
    } catch (error) {
      notify(errorText(error), "error");
    } finally {
      setSaving(false);
    }
  };
  return { saving, save };
}

export function TranscriptEditor() {
  const state = useStore(session);
  const { transcript, summarising } = state;
  const { saving, save } = useSaveAsFile("Transcript saved");
  const segments = currentSegments(state);
  const timed = hasTimedSegments(segments);
  const copy = () => (isBlank(transcript) ? notify("Nothing to copy yet", "warning") : copyWithToast(transcript, "Transcript copied"));
  const saveAsFile = () => {
    const filters = [{ name: "Text", extensions: ["txt"] }];
    if (timed) filters.push({ name: "SubRip subtitles", extensions: ["srt"] }, { name: "WebVTT subtitles", extensions: ["vtt"] });
    // The text as it stands when the path is chosen; its segments only while they still fit it.
    return save(transcriptFileName(new Date()), filters, (path) => {
      const now = session.get();
      const fitting = currentSegments(now);
      const format = hasTimedSegments(fitting) ? formatOfPath(path) : "txt";
      return format === "srt" ? toSrt(fitting) : format === "vtt" ? toVtt(fitting) : now.transcript;
    });
  };
  return (
    <section class="editor" aria-labelledby="transcript-label">
      <EditorHead id="transcript" label="Transcript">
        <button type="button" class="small" title="Copy the transcript" onClick={copy}>
          Copy
        </button>
        <button
          type="button"
          class="small"
          title={timed ? "Save the transcript as text or subtitles" : "Save the transcript as text"}
          disabled={isBlank(transcript) || saving}
          onClick={saveAsFile}
        >
          {saving ? "Saving…" : "Save as file…"}
        </button>
        <button type="button" class="small" title="Clear the transcript and summary" disabled={summarising} onClick={clearEditors}>
          Clear
        </button>
      </EditorHead>
      <textarea
        id="transcript"
        rows={7}
        placeholder="Record, upload or type here…"
        value={transcript}
        onInput={(event) => patchSession({ transcript: event.currentTarget.value })}
      />
      <p class="counter" aria-live="off">
        {counterText(transcript)}
      </p>
    </section>
  );
}

export function SummaryEditor() {
  const { summary, summarising, summariseError } = useStore(session);
  const { saving, save: saveFile } = useSaveAsFile("Summary saved");
  const empty = summary === "";
  const save = () =>
    saveFile(
      summaryFileName(new Date()),
      [
        { name: "Markdown", extensions: ["md"] },
        { name: "Text", extensions: ["txt"] },
      ],
      () => session.get().summary,
    );
  return (
    <>
      {!empty && !summarising && (
        <p class="hint">Not quite right? Pick another style above and press Summarize again — your transcript stays as it is.</p>
      )}
      <section class="editor" aria-labelledby="summary-label">
        <EditorHead id="summary" label="Summary">
          <button type="button" class="small" title="Clear the summary" disabled={summarising} onClick={clearSummary}>
            Clear
          </button>
        </EditorHead>
        <textarea
          id="summary"
          rows={9}
          placeholder="Your summary will appear here"
          value={summary}
          readOnly={summarising}
          aria-busy={summarising}
          onInput={(event) => editSummary(event.currentTarget.value)}
        />
        <div class="editor-foot">
          <button type="button" disabled={empty} onClick={() => copyWithToast(summary, "Copied to clipboard")}>
            Copy
          </button>
          <button type="button" disabled={empty || saving} onClick={save}>
            {saving ? "Saving…" : "Save as file…"}
          </button>
        </div>
        {summariseError && (
          <p class="error-box" role="alert">
            {summariseError}
          </p>
        )}
      </section>
    </>
  );
}
