// The history as the History dialog shows it: all sessions or those matching a search, a page at
// a time. Whole entries are fetched only when one is opened; a save or delete made by this page
// changes its one row.
import type { Excerpt, HistoryEntry, IndexProgress, SessionListing } from "../api/commands";
import type { Bridge } from "../shared/bridge";
import { copyText } from "../shared/clipboard";
import { errorText } from "../shared/errorText";
import { createStore, patcher } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import { sessionOf, withoutSession, withSession } from "./history";

export type ListedSession = SessionListing & { excerpt?: Excerpt };

/** The whole entry of an opened row: fetched when it opens. */
export type OpenedEntry = { file: string; entry: HistoryEntry | null; error: string };

export interface HistoryState {
  /** The search the list answers; blank for every session. */
  query: string;
  sessions: ListedSession[];
  total: number;
  /** A search counted its matches only so far: there may be more than `total`. */
  totalIsLowerBound: boolean;
  /** A first page has arrived for this query. */
  shown: boolean;
  loading: boolean;
  error: string;
  opened: OpenedEntry | null;
  /** The history's index is first built: a search finds nothing until it is done. */
  indexing: IndexProgress | null;
}

export const historyPageSize = 50;
// A search answered while the index is first built is asked again this often.
export const indexingPollMs = 250;

type Page = { sessions: ListedSession[]; total: number; totalIsLowerBound?: boolean; indexing?: IndexProgress };
type Placing = (state: HistoryState, page: Page) => Partial<HistoryState>;

export type HistoryStore = ReturnType<typeof createHistoryStore>;

declare module "../shared/storesContext" {
  interface Stores {
    history: HistoryStore;
  }
}

export function createHistoryStore(bridge: Bridge, toasts: Toasts) {
  const state = createStore<HistoryState>({
    query: "",
    sessions: [],
    total: 0,
    totalIsLowerBound: false,
    shown: false,
    loading: false,
    error: "",
    opened: null,
    indexing: null,
  });
  const patch = patcher(state);
  // Only the latest request's answer is shown: a search typed on outruns an older one.
  let latest = 0;
  // The page on its way, if any: the first of a search, or the next one of the list shown.
  let onItsWay: "first" | "next" | null = null;

  const pageOf = (query: string, offset: number) =>
    query.trim() === ""
      ? bridge.invoke("list_history_page", { offset, limit: historyPageSize })
      : bridge.invoke("search_history", { query, offset, limit: historyPageSize });

  async function request(query: string, offset: number, place: Placing): Promise<void> {
    const asked = ++latest;
    onItsWay = offset === 0 ? "first" : "next";
    patch({ query, loading: true });
    try {
      const page: Page = await pageOf(query, offset);
      if (asked !== latest) return;
      state.update((current) => ({ ...current, ...place(current, page), loading: false, error: "", indexing: page.indexing ?? null }));
      // A search can find nothing until the index is built: it is asked again until then.
      if (page.indexing && query.trim() !== "") setTimeout(() => asked === latest && void show(query), indexingPollMs);
    } catch (error) {
      // A first page that fails leaves no rows of an earlier search under this one's text.
      const rows = offset === 0 ? { sessions: [], total: 0, shown: false, opened: null } : {};
      if (asked === latest) patch({ ...rows, loading: false, error: errorText(error) });
    } finally {
      if (asked === latest) onItsWay = null;
    }
  }

  /** Shows the first page of every session, or of those matching `query`. */
  function show(query = ""): Promise<void> {
    return request(query, 0, (_, page) => ({ sessions: page.sessions, total: page.total, totalIsLowerBound: page.totalIsLowerBound === true, shown: true }));
  }

  /** The dialog closes: the row it had open is closed with it, and a search asked again is not. */
  const close = () => {
    latest++;
    onItsWay = null;
    patch({ opened: null, loading: false });
  };

  const nextPage: Placing = (current, page) => {
    const known = new Set(current.sessions.map((session) => session.file));
    return {
      sessions: [...current.sessions, ...page.sessions.filter((session) => !known.has(session.file))],
      total: page.total,
      totalIsLowerBound: page.totalIsLowerBound === true,
    };
  };

  /** Adds the next page below the list, when there is one and no page is on its way. */
  function showMore(): Promise<void> {
    const { query, sessions, total, loading, shown } = state.get();
    if (!shown || loading || sessions.length >= total) return Promise.resolve();
    return request(query, sessions.length, nextPage);
  }

  // A page on its way was cut from the history as it stood before a save or a delete, and would
  // bring a row twice or skip one: it is asked for again, the next one from where the list now ends.
  function askAgain(): void {
    if (onItsWay === null) return;
    const { query, sessions, total } = state.get();
    if (onItsWay === "first") void show(query);
    else if (sessions.length < total) void request(query, sessions.length, nextPage);
    else {
      latest++;
      onItsWay = null;
      patch({ loading: false });
    }
  }

  const stillOpen = (file: string, opened: OpenedEntry) =>
    state.update((current) => (current.opened?.file === file ? { ...current, opened } : current));

  /** A row's toggle: opens its whole entry, or closes it when it is the open one. */
  async function toggleEntry(file: string): Promise<void> {
    if (state.get().opened?.file === file) return patch({ opened: null });
    patch({ opened: { file, entry: null, error: "" } });
    try {
      stillOpen(file, { file, entry: await bridge.invoke("get_history_entry", { id: file }), error: "" });
    } catch (error) {
      stillOpen(file, { file, entry: null, error: errorText(error) });
    }
  }

  async function change(call: () => Promise<unknown>, after: (state: HistoryState) => Partial<HistoryState>): Promise<void> {
    await call();
    state.update((current) => ({ ...current, ...after(current) }));
    askAgain();
  }

  /** Saves an entry; the list of every session gains its row, a search is left as it stands. */
  const addEntry = (entry: HistoryEntry) =>
    change(
      () => bridge.invoke("save_history_entry", { entry }),
      (current) => (current.shown && current.query.trim() === "" ? withSession(current, sessionOf(entry)) : {}),
    );

  /** Deletes the entry file `file`; its row leaves the list. False when it stays, its failure raised as a notice. */
  async function removeEntry(file: string): Promise<boolean> {
    if (state.get().opened?.file === file) patch({ opened: null });
    try {
      await change(
        () => bridge.invoke("delete_history_entry", { id: file }),
        (current) => withoutSession(current, file),
      );
    } catch (error) {
      toasts.notify(errorText(error), "error");
      return false;
    }
    toasts.notify("Entry deleted", "success");
    return true;
  }

  /** An opened entry's Copy links; a failed copy says nothing. */
  function copy(text: string, done: string): void {
    copyText(text).then(
      () => toasts.notify(done, "success"),
      () => {},
    );
  }

  return { state, close, show, showMore, toggleEntry, addEntry, removeEntry, copy };
}
