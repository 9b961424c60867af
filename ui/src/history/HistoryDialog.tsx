import { useEffect, useRef, useState } from "preact/hooks";
import { Dialog } from "../shared/Dialog";
import { rowNear, useFocusAfterRender } from "../shared/focusAfterRender";
import { CursorIcon, MicIcon, TrashIcon, UploadIcon, VideoIcon } from "../shared/icons";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { excerptPieces, historyDateText, historyFace, indexingText, originLook, searchTextLimit, type OriginIcon } from "./history";
import type { ListedSession } from "./historyStore";

const icons: Record<OriginIcon, () => preact.JSX.Element> = { mic: MicIcon, video: VideoIcon, upload: UploadIcon, cursor: CursorIcon };

// Typing pauses this long before the list is searched.
const searchDelayMs = 250;
// The next page is asked for when the list is scrolled this close to its end.
const nearEndPx = 300;

function Preview({ listed }: { listed: ListedSession }) {
  if (!listed.excerpt) return <span class="history-preview">{listed.preview}</span>;
  return (
    <span class="history-preview">
      {excerptPieces(listed.excerpt).map((piece, at) => (piece.match ? <mark key={at}>{piece.text}</mark> : piece.text))}
    </span>
  );
}

export function HistoryDialog() {
  const { history, session } = useStores();
  const listState = useStore(history.state);
  const { sessions, total, totalIsLowerBound, query, loading, error, opened } = listState;
  const { summarizing } = useStore(session.state);
  const [typed, setTyped] = useState("");

  const list = useRef<HTMLUListElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const focusAfterRender = useFocusAfterRender();

  useEffect(() => {
    void history.show("");
    return history.close;
  }, []);

  useEffect(() => {
    if (typed === history.state.get().query) return;
    const timer = setTimeout(() => void history.show(typed), searchDelayMs);
    return () => clearTimeout(timer);
  }, [typed]);

  // A new search starts at its top.
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [query]);

  // A short first page leaves nothing to scroll: the next one is asked for at once.
  useEffect(() => {
    const box = scroller.current;
    if (box && box.scrollHeight - box.clientHeight < nearEndPx) void history.showMore();
  }, [sessions.length, total]);

  const onScroll = () => {
    const box = scroller.current;
    if (box && box.scrollHeight - box.scrollTop - box.clientHeight < nearEndPx) void history.showMore();
  };

  const remove = async (file: string) => {
    const at = sessions.findIndex((listed) => listed.file === file);
    if (!(await history.removeEntry(file))) return;
    // The next entry, or the search field once the list is empty.
    focusAfterRender(
      () => rowNear(list.current?.querySelectorAll<HTMLElement>(".history-toggle"), at) ?? document.querySelector<HTMLElement>(".history-search input"),
    );
  };

  const face = historyFace(listState);

  return (
    <Dialog title="History" onClose={() => session.openDialog(null)} class="wide-dialog">
      <div class="history-search">
        <input
          type="search"
          data-autofocus
          placeholder="Search transcripts, summaries and styles"
          aria-label="Search sessions"
          maxLength={searchTextLimit}
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void history.show(typed);
          }}
        />
      </div>
      {face !== "rows" ? (
        "error" in face ? (
          <p class="error-box" role="alert">
            {face.error}
          </p>
        ) : "indexing" in face ? (
          <p class="empty" role="status">
            {indexingText(face.indexing)}
            {face.indexing.total > 0 && <progress value={face.indexing.indexed} max={face.indexing.total} />}
          </p>
        ) : (
          <p class="empty" role="status">
            {face.empty}
          </p>
        )
      ) : (
        <div class="history-scroll" ref={scroller} onScroll={onScroll}>
          <ul class="history-list" ref={list} aria-busy={loading}>
            {sessions.map((listed) => {
              const look = originLook(listed.origin);
              const Icon = icons[look.icon];
              const isOpen = opened?.file === listed.file;
              const which = `${listed.styleName}, ${historyDateText(listed.createdAt)}`;
              const entry = isOpen ? opened.entry : null;
              return (
                <li key={listed.file} class={`history-row ${isOpen ? "open" : ""}`}>
                  <div class="history-line">
                    <button type="button" class="history-toggle" aria-expanded={isOpen} onClick={() => void history.toggleEntry(listed.file)}>
                      <span class="kind-icon">
                        <Icon />
                      </span>
                      <span class="history-text">
                        <span class="history-meta">
                          <strong>{listed.styleName}</strong>
                          <span class="muted">
                            {look.label} · {historyDateText(listed.createdAt)}
                          </span>
                        </span>
                        <Preview listed={listed} />
                      </span>
                    </button>
                    <button type="button" class="icon-button" title="Delete" aria-label={`Delete ${which}`} onClick={() => void remove(listed.file)}>
                      <TrashIcon />
                    </button>
                  </div>
                  {isOpen && (
                    <div class="history-detail">
                      {opened.error !== "" ? (
                        <p class="error-box">{opened.error}</p>
                      ) : entry === null ? (
                        <p class="muted">Loading…</p>
                      ) : (
                        <>
                          <div class="detail-head">
                            <h3>Transcript</h3>
                            <button type="button" class="link" onClick={() => history.copy(entry.transcript, "Transcript copied")}>
                              Copy transcript
                            </button>
                          </div>
                          <pre class="detail-text">{entry.transcript}</pre>
                          <div class="detail-head">
                            <h3>Summary</h3>
                            <button type="button" class="link" onClick={() => history.copy(entry.summary, "Summary copied")}>
                              Copy summary
                            </button>
                          </div>
                          <pre class="detail-text">{entry.summary}</pre>
                        </>
                      )}
                      <div class="dialog-foot">
                        <button type="button" class="primary" disabled={summarizing || entry === null} onClick={() => entry && session.loadHistoryEntry(entry)}>
                          Load into editor
                        </button>
                        <button type="button" class="danger" onClick={() => void remove(listed.file)}>
                          Delete
                        </button>
                      </div>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
          {error !== "" && (
            <p class="error-box" role="alert">
              {error}
            </p>
          )}
          {sessions.length < total && (
            <button type="button" class="link history-more" disabled={loading} onClick={() => void history.showMore()}>
              {loading ? "Loading…" : `Show more (${(total - sessions.length).toLocaleString("en-US")}${totalIsLowerBound ? "+" : ""} left)`}
            </button>
          )}
        </div>
      )}
    </Dialog>
  );
}
