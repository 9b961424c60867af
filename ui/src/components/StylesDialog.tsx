// The Summary styles dialog: the list (with selection mode), the editor, import and export.
import { useEffect, useRef, useState } from "preact/hooks";
import { ask, invoke, openFileDialog, saveFileDialog } from "../bridge";
import { activeStyle } from "../logic/config";
import { errorText } from "../logic/errorText";
import { exportStyles, promptPreview, type Style } from "../logic/styles";
import { config } from "../stores/config";
import { importStyleFile, removeStyle, removeStyles, saveStyle } from "../stores/styles";
import { openDialog } from "../stores/session";
import { useStore } from "../stores/store";
import { notify } from "../stores/toasts";
import { Dialog } from "./Dialog";
import { rowNear, useFocusAfterRender } from "./focusAfterRender";
import { CheckIcon, EditIcon, TrashIcon } from "./icons";

const jsonFilter = [{ name: "JSON", extensions: ["json"] }];

function StyleEditor({ style, onDone }: { style: Style | null; onDone: () => void }) {
  const [name, setName] = useState(style?.name ?? "");
  const [systemPrompt, setSystemPrompt] = useState(style?.systemPrompt ?? "");
  const [userPrompt, setUserPrompt] = useState(style?.userPrompt ?? "");
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);
  const save = async () => {
    if (name.trim() === "") return notify("Style name is required", "error");
    if (!(await saveStyle(style?.id ?? null, { name: name.trim(), systemPrompt, userPrompt }))) return;
    notify(style ? "Style updated" : "Style added", "success");
    onDone();
  };
  return (
    <form
      class="style-editor"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label>
        Name
        <input ref={nameField} type="text" placeholder="e.g. Consult summary" value={name} onInput={(event) => setName(event.currentTarget.value)} />
      </label>
      <label>
        System prompt
        <textarea
          rows={6}
          placeholder="Instructions for the LLM (e.g. 'You are a professional minute-taker…')"
          value={systemPrompt}
          onInput={(event) => setSystemPrompt(event.currentTarget.value)}
        />
      </label>
      <label>
        User prompt
        <textarea
          rows={4}
          placeholder="Your request to the LLM (e.g. 'Summarise the following…')"
          value={userPrompt}
          onInput={(event) => setUserPrompt(event.currentTarget.value)}
        />
      </label>
      <p class="muted small-print">
        Just write the instruction — the transcript is added at the end automatically. (Advanced: put <code>{"{{transcription}}"}</code> in your
        text to place it somewhere else instead.)
      </p>
      <div class="dialog-foot">
        <button type="button" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" class="primary">
          Save
        </button>
      </div>
    </form>
  );
}

export function StylesDialog() {
  const { document } = useStore(config);
  const [editing, setEditing] = useState<Style | "new" | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const styles = document.summaryStyles;
  const active = activeStyle(document);
  const close = () => openDialog(null);
  const list = useRef<HTMLUListElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const focusAfterRender = useFocusAfterRender();
  const editButtonOf = (id: string) => list.current?.querySelector<HTMLElement>(`[data-style-id="${CSS.escape(id)}"] .edit-style`);

  const leaveEditor = () => {
    const edited = editing;
    setEditing(null);
    focusAfterRender(() => (edited === "new" || edited === null ? addButton.current : editButtonOf(edited.id)));
  };

  const leaveSelection = () => {
    setSelecting(false);
    setSelected(new Set());
  };
  const toggle = (id: string) => {
    const next = new Set(selected);
    if (!next.delete(id)) next.add(id);
    setSelected(next);
  };

  const removeOne = async (style: Style) => {
    const confirmed = await ask(`Delete the style "${style.name}"? This cannot be undone.`, { title: "Delete style", kind: "warning" });
    if (!confirmed) return;
    const at = styles.indexOf(style);
    const outcome = await removeStyle(style.id);
    if (outcome === "kept") return notify("You need at least one summary style, so this one was kept.", "error");
    if (outcome !== "deleted") return;
    notify("Style deleted", "success");
    focusAfterRender(() => rowNear(list.current?.querySelectorAll<HTMLElement>(".edit-style"), at));
  };

  const removeSelected = async () => {
    const count = selected.size;
    const confirmed = await ask(`Delete ${count} style(s)? This cannot be undone.`, { title: "Delete styles", kind: "warning" });
    if (!confirmed) return;
    const deleted = await removeStyles(selected);
    if (deleted === 0) return notify("You need at least one summary style, so nothing was deleted.", "error");
    if (deleted === null) return;
    notify(`Deleted ${deleted} style(s)`, "success");
    leaveSelection();
  };

  const exportChosen = async () => {
    const chosen = selecting && selected.size > 0 ? selected : undefined;
    try {
      const path = await saveFileDialog({ defaultPath: "summary_styles.json", filters: jsonFilter });
      if (path === null) return;
      await invoke("write_text_file", { path, content: exportStyles(styles, chosen) });
      if (chosen) {
        notify(`Exported ${chosen.size} style(s)`, "success");
        leaveSelection();
      } else {
        notify("All styles exported", "success");
      }
    } catch (error) {
      notify(errorText(error), "error");
    }
  };

  const importFile = async () => {
    try {
      const path = await openFileDialog({ filters: jsonFilter });
      if (path === null) return;
      const imported = await importStyleFile(await invoke("read_text_file", { path }));
      if (typeof imported === "string") notify(imported, "error");
      else if (imported !== null) notify(`Imported ${imported} style(s)`, "success");
    } catch (error) {
      notify(errorText(error), "error");
    }
  };

  return (
    <Dialog title="Summary styles" onClose={close} class="wide-dialog">
      {editing !== null ? (
        <StyleEditor key={editing === "new" ? "new" : editing.id} style={editing === "new" ? null : editing} onDone={leaveEditor} />
      ) : (
        <>
          {selecting && selected.size > 0 && (
            <div class="selection-bar">
              <span>{selected.size} selected</span>
              <button type="button" class="small" onClick={exportChosen}>
                Export
              </button>
              <button type="button" class="small danger" onClick={removeSelected}>
                Delete
              </button>
            </div>
          )}
          <ul class="style-list" ref={list}>
            {styles.map((style) => {
              const isSelected = selected.has(style.id);
              return (
                <li
                  key={style.id}
                  data-style-id={style.id}
                  class={`style-row ${style.id === active.id ? "active" : ""} ${isSelected ? "selected" : ""}`}
                  onClick={selecting ? () => toggle(style.id) : undefined}
                >
                  {selecting && (
                    <button
                      type="button"
                      class={`tick ${isSelected ? "on" : ""}`}
                      title={isSelected ? "Deselect" : "Select"}
                      aria-label={`${isSelected ? "Deselect" : "Select"} ${style.name}`}
                      aria-pressed={isSelected}
                      onClick={(event) => {
                        event.stopPropagation();
                        toggle(style.id);
                      }}
                    >
                      {isSelected && <CheckIcon size={14} />}
                    </button>
                  )}
                  <div class="style-text">
                    <strong>{style.name}</strong>
                    <span class="muted">{promptPreview(style.systemPrompt)}</span>
                  </div>
                  <button
                    type="button"
                    class="icon-button edit-style"
                    title="Edit"
                    aria-label={`Edit ${style.name}`}
                    onClick={(event) => (event.stopPropagation(), setEditing(style))}
                  >
                    <EditIcon />
                  </button>
                  <button
                    type="button"
                    class="icon-button"
                    title="Delete"
                    aria-label={`Delete ${style.name}`}
                    onClick={(event) => (event.stopPropagation(), void removeOne(style))}
                  >
                    <TrashIcon />
                  </button>
                </li>
              );
            })}
          </ul>
          <button type="button" class="add-style" ref={addButton} onClick={() => setEditing("new")}>
            Add style
          </button>
          <div class="dialog-foot">
            <button type="button" onClick={exportChosen}>
              Export
            </button>
            <button type="button" onClick={importFile}>
              Import
            </button>
            <button type="button" onClick={() => (selecting ? leaveSelection() : setSelecting(true))}>
              {selecting ? "Done" : "Select"}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
