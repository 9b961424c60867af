// History entries as the page writes and lists them.

import { localParts } from "./dates";

/** The local date and time as fourteen digits, "_", and a UUID: ids sort newest first. */
export function historyId(at: Date, uuid: string): string {
  const { year, month, day, hour, minute, second } = localParts(at);
  return `${year}${month}${day}${hour}${minute}${second}_${uuid}`;
}

export type KindIcon = "mic" | "video" | "upload" | "cursor";

const kinds: Record<string, { label: string; icon: KindIcon }> = {
  mic: { label: "Microphone", icon: "mic" },
  meeting: { label: "Meeting", icon: "video" },
  upload: { label: "Upload", icon: "upload" },
  typed: { label: "Typed", icon: "cursor" },
};

export function kindLook(kind: string): { label: string; icon: KindIcon } {
  return Object.hasOwn(kinds, kind) ? kinds[kind]! : { label: kind, icon: "mic" };
}

/** The summary on one line of the list: 80 characters, then "…" when there is more. */
export function summaryPreview(summary: string): string {
  const characters = Array.from(summary);
  return characters.length > 80 ? `${characters.slice(0, 80).join("")}…` : summary;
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
