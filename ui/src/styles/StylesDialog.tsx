// The Summary styles dialog: the list (with selection mode), the editor, import and export.
import { useEffect, useRef, useState } from "preact/hooks";
import { activeStyle } from "../settings/config";
import { Dialog } from "../shared/Dialog";
import { rowNear, useFocusAfterRender } from "../shared/focusAfterRender";
import { CheckIcon, EditIcon, TrashIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { promptPreview, type Style } from "../settings/styles";

function StyleEditor({ style, onDone }: { style: Style | null; onDone: () => void }) {
  const { styles } = useStores();
  const [name, setName] = useState(style?.name ?? "");
  const [systemPrompt, setSystemPrompt] = useState(style?.systemPrompt ?? "");
  const [userPrompt, setUserPrompt] = useState(style?.userPrompt ?? "");
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);
  const save = async () => {
    if (await styles.saveStyle(style?.id ?? null, { name, systemPrompt, userPrompt })) onDone();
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
  const { config, session, styles: actions } = useStores();
  const { document } = useStore(config.state);
  const [editing, setEditing] = useState<Style | "new" | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const styles = document.summaryStyles;
  const active = activeStyle(document);
  const close = () => session.openDialog(null);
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
    const at = styles.indexOf(style);
    if (await actions.askAndRemoveStyle(style)) focusAfterRender(() => rowNear(list.current?.querySelectorAll<HTMLElement>(".edit-style"), at));
  };

  const removeSelected = async () => {
    if (await actions.askAndRemoveStyles(selected)) leaveSelection();
  };

  const exportChosen = async () => {
    if (await actions.exportToFile(selecting && selected.size > 0 ? selected : undefined)) leaveSelection();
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
            <button type="button" onClick={actions.importFromFile}>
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
