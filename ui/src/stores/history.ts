// The history as the History dialog shows it: all sessions or those matching a search, a page at
// a time. Whole entries are fetched only when one is opened; a save or delete made by this page
// changes its one row.
import { invoke } from "../bridge";
import type { Excerpt, HistoryEntry, SessionSummary } from "../core/commands";
import { errorText } from "../logic/errorText";
import { sessionOf, withoutSession, withSession } from "../logic/history";
import { createStore } from "./store";

export type ListedSession = SessionSummary & { excerpt?: Excerpt };

export interface HistoryState {
  /** The search the list answers; blank for every session. */
  query: string;
  sessions: ListedSession[];
  total: number;
  /** A first page has arrived for this query. */
  shown: boolean;
  loading: boolean;
  error: string;
}

export const historyPageSize = 50;

export const history = createStore<HistoryState>({ query: "", sessions: [], total: 0, shown: false, loading: false, error: "" });

// Only the latest request's answer is shown: a search typed on outruns an older one.
let latest = 0;

const pageOf = (query: string, offset: number) =>
  query.trim() === ""
    ? invoke("list_history_page", { offset, limit: historyPageSize })
    : invoke("search_history", { query, offset, limit: historyPageSize });

type Placing = (state: HistoryState, page: { sessions: ListedSession[]; total: number }) => Partial<HistoryState>;

async function request(query: string, offset: number, place: Placing): Promise<void> {
  const asked = ++latest;
  history.update((state) => ({ ...state, query, loading: true }));
  try {
    const page = await pageOf(query, offset);
    if (asked === latest) history.update((state) => ({ ...state, ...place(state, page), loading: false, error: "" }));
  } catch (error) {
    if (asked === latest) history.update((state) => ({ ...state, loading: false, error: errorText(error) }));
  }
}

/** Shows the first page of every session, or of those matching `query`. */
export function showHistory(query = ""): Promise<void> {
  return request(query, 0, (_, page) => ({ sessions: page.sessions, total: page.total, shown: true }));
}

/** Adds the next page below the list, when there is one and no page is on its way. */
export function showMoreHistory(): Promise<void> {
  const { query, sessions, total, loading, shown } = history.get();
  if (!shown || loading || sessions.length >= total) return Promise.resolve();
  return request(query, sessions.length, (state, page) => {
      const known = new Set(state.sessions.map((session) => session.file));
    return { sessions: [...state.sessions, ...page.sessions.filter((session) => !known.has(session.file))], total: page.total };
  });
}

/** One whole entry, by the file the list names. */
export const fetchHistoryEntry = (file: string): Promise<HistoryEntry> => invoke("get_history_entry", { id: file });

async function change(call: () => Promise<unknown>, after: (state: HistoryState) => Partial<HistoryState>): Promise<void> {
  try {
    await call();
  } catch (error) {
    history.update((state) => ({ ...state, error: errorText(error) }));
    throw error;
  }
  history.update((state) => ({ ...state, ...after(state) }));
}

/** Saves an entry; the list of every session gains its row, a search is left as it stands. */
export const addHistoryEntry = (entry: HistoryEntry) =>
  change(
    () => invoke("save_history_entry", { entry }),
    (state) => (state.shown && state.query.trim() === "" ? withSession(state, sessionOf(entry)) : {}),
  );

/** Deletes the entry file `file`; its row leaves the list. */
export const removeHistoryEntry = (file: string) =>
  change(
    () => invoke("delete_history_entry", { id: file }),
    (state) => withoutSession(state, file),
  );
