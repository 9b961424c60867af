import { useRef, useState } from "preact/hooks";
import type { HistoryEntry } from "../core/commands";
import { copyText } from "../clipboard";
import { historyDateText, kindLook, summaryPreview, type KindIcon } from "../logic/history";
import { history, removeHistoryEntry } from "../stores/history";
import { loadHistoryEntry, openDialog, session } from "../stores/session";
import { useStore } from "../stores/store";
import { notify } from "../stores/toasts";
import { Dialog } from "./Dialog";
import { rowNear, useFocusAfterRender } from "./focusAfterRender";
import { CursorIcon, MicIcon, TrashIcon, UploadIcon, VideoIcon } from "./icons";

const icons: Record<KindIcon, () => preact.JSX.Element> = { mic: MicIcon, video: VideoIcon, upload: UploadIcon, cursor: CursorIcon };

function copyQuietly(text: string, done: string) {
  copyText(text).then(
    () => notify(done, "success"),
    () => {},
  );
}

export function HistoryDialog() {
  const { entries } = useStore(history);
  const { summarising } = useStore(session);
  const [expanded, setExpanded] = useState<string | null>(null);

  const list = useRef<HTMLUListElement>(null);
  const focusAfterRender = useFocusAfterRender();

  const remove = async (entry: HistoryEntry) => {
    if (expanded === entry.id) setExpanded(null);
    const at = entries.indexOf(entry);
    try {
      await removeHistoryEntry(entry.id);
      notify("Entry deleted", "success");
      // The next entry, or the dialog's close button once the list is empty.
      focusAfterRender(
        () =>
          rowNear(list.current?.querySelectorAll<HTMLElement>(".history-toggle"), at) ??
          document.querySelector<HTMLElement>('[role="dialog"] .dialog-head button'),
      );
    } catch {
      // The list keeps the entry; the failure is held in the history store.
    }
  };

  return (
    <Dialog title="History" onClose={() => openDialog(null)} class="wide-dialog">
      {entries.length === 0 ? (
        <p class="empty">No sessions yet</p>
      ) : (
        <ul class="history-list" ref={list}>
          {entries.map((entry) => {
            const look = kindLook(entry.kind);
            const Icon = icons[look.icon];
            const open = expanded === entry.id;
            const which = `${entry.styleName}, ${historyDateText(entry.createdAt)}`;
            return (
              <li key={entry.id} class={`history-row ${open ? "open" : ""}`}>
                <div class="history-line">
                  <button type="button" class="history-toggle" aria-expanded={open} onClick={() => setExpanded(open ? null : entry.id)}>
                    <span class="kind-icon">
                      <Icon />
                    </span>
                    <span class="history-text">
                      <span class="history-meta">
                        <strong>{entry.styleName}</strong>
                        <span class="muted">
                          {look.label} · {historyDateText(entry.createdAt)}
                        </span>
                      </span>
                      <span class="history-preview">{summaryPreview(entry.summary)}</span>
                    </span>
                  </button>
                  <button type="button" class="icon-button" title="Delete" aria-label={`Delete ${which}`} onClick={() => void remove(entry)}>
                    <TrashIcon />
                  </button>
                </div>
                {open && (
                  <div class="history-detail">
                    <div class="detail-head">
                      <h3>Transcript</h3>
                      <button type="button" class="link" onClick={() => copyQuietly(entry.transcript, "Transcript copied")}>
                        Copy transcript
                      </button>
                    </div>
                    <pre class="detail-text">{entry.transcript}</pre>
                    <div class="detail-head">
                      <h3>Summary</h3>
                      <button type="button" class="link" onClick={() => copyQuietly(entry.summary, "Summary copied")}>
                        Copy summary
                      </button>
                    </div>
                    <pre class="detail-text">{entry.summary}</pre>
                    <div class="dialog-foot">
                      <button type="button" class="primary" disabled={summarising} onClick={() => loadHistoryEntry(entry)}>
                        Load into editor
                      </button>
                      <button type="button" class="danger" onClick={() => void remove(entry)}>
                        Delete
                      </button>
                    </div>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Dialog>
  );
}
