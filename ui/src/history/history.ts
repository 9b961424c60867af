// History entries as the page writes and lists them.

import type { Excerpt, HistoryEntry, IndexProgress, SessionListing } from "../api/commands";
import { localParts } from "../shared/dates";

/** The local date and time as fourteen digits, "_", and a UUID: ids sort newest first. */
export function historyId(at: Date, uuid: string): string {
  const { year, month, day, hour, minute, second } = localParts(at);
  return `${year}${month}${day}${hour}${minute}${second}_${uuid}`;
}

export type OriginIcon = "mic" | "video" | "upload" | "cursor";

const origins: Record<string, { label: string; icon: OriginIcon }> = {
  mic: { label: "Microphone", icon: "mic" },
  meeting: { label: "Meeting", icon: "video" },
  upload: { label: "Upload", icon: "upload" },
  typed: { label: "Typed", icon: "cursor" },
};

export function originLook(origin: string): { label: string; icon: OriginIcon } {
  return Object.hasOwn(origins, origin) ? origins[origin]! : { label: origin, icon: "mic" };
}

/** The report on one line of the list: 80 characters, then "…" when there is more. */
export function reportPreview(report: string): string {
  const characters = Array.from(report);
  return characters.length > 80 ? `${characters.slice(0, 80).join("")}…` : report;
}

/** "Dec 14 · 02:05 PM" in the given (default: the user's) time zone. */
export function historyDateText(createdAt: string, timeZone?: string): string {
  const at = new Date(createdAt);
  if (Number.isNaN(at.getTime())) return createdAt;
  const zone = timeZone === undefined ? {} : { timeZone };
  const day = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", ...zone }).format(at);
  const time = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", hour12: true, ...zone }).format(at);
  return `${day} · ${time}`;
}

/** What the list shows of an entry the page has just saved. */
export function sessionOf(entry: HistoryEntry): SessionListing {
  const { id, createdAt, kind, styleName, summary } = entry;
  return { file: id, id, createdAt, origin: kind, styleName, preview: reportPreview(summary) };
}

export interface ListedPart<S extends SessionListing> {
  sessions: S[];
  total: number;
}

/**
 * The list with a newly saved session in its place (ids descending; a save over an existing file
 * replaces its row). A session that sorts below the last loaded one while more remain to load is
 * left to arrive with its page, so that no page brings it twice.
 */
export function withSession<S extends SessionListing>(list: ListedPart<S>, session: S): ListedPart<S> {
  const existing = list.sessions.findIndex((listed) => listed.file === session.file);
  const others = existing === -1 ? list.sessions : list.sessions.filter((_, at) => at !== existing);
  const total = existing === -1 ? list.total + 1 : list.total;
  const at = others.findIndex((listed) => listed.id < session.id);
  if (at === -1 && others.length < total - 1) return { sessions: others, total };
  const place = at === -1 ? others.length : at;
  return { sessions: [...others.slice(0, place), session, ...others.slice(place)], total };
}

/** The list without the session of `file`. */
export function withoutSession<S extends SessionListing>(list: ListedPart<S>, file: string): ListedPart<S> {
  const sessions = list.sessions.filter((listed) => listed.file !== file);
  return { sessions, total: list.total - (list.sessions.length - sessions.length) };
}

/** An excerpt cut into plain text and matched pieces, to render each as text. */
export function excerptPieces(excerpt: Excerpt): Array<{ text: string; match: boolean }> {
  const pieces: Array<{ text: string; match: boolean }> = [];
  let at = 0;
  for (const [start, end] of excerpt.ranges) {
    if (start < at || end < start) continue;
    if (start > at) pieces.push({ text: excerpt.text.slice(at, start), match: false });
    pieces.push({ text: excerpt.text.slice(start, end), match: true });
    at = end;
  }
  if (at < excerpt.text.length) pieces.push({ text: excerpt.text.slice(at), match: false });
  return pieces;
}

/** The longest search text the core takes, in characters. */
export const searchTextLimit = 500;

/**
 * What the dialog shows under its search field: the rows (a later page's failure below them),
 * the failure of the first page in their place, or the words for an empty list.
 */
/** What a search says while the history's index is first built and it can find nothing yet. */
export function indexingText({ indexed, total }: IndexProgress): string {
  if (total === 0) return "Preparing search…";
  return `Preparing search: ${indexed.toLocaleString("en-US")} of ${total.toLocaleString("en-US")} sessions read`;
}

export function historyFace(list: {
  query: string;
  sessions: unknown[];
  shown: boolean;
  loading: boolean;
  error: string;
  indexing: IndexProgress | null;
}): "rows" | { error: string } | { empty: string } | { indexing: IndexProgress } {
  if (list.sessions.length > 0) return "rows";
  if (list.error !== "") return { error: list.error };
  if (list.indexing !== null && list.query.trim() !== "") return { indexing: list.indexing };
  if (list.shown && !list.loading) return { empty: list.query.trim() === "" ? "No sessions yet" : "No sessions match" };
  return "rows";
}
