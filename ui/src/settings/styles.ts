// Summary styles: the shipped set and the operations on a style list. Pure: each takes the list
// and answers the new one; the caller saves it and only then makes it current.

import { jsonMember } from "../shared/json";

export interface Style {
  id: string;
  name: string;
  systemPrompt: string;
  userPrompt: string;
  // Keys beyond the four stay with a loaded or imported style until the editor saves it.
  [other: string]: unknown;
}

const lines = (...parts: string[]) => parts.join("\n");

export const shippedStyles: readonly Style[] = [
  {
    id: "consult",
    name: "Consult summary",
    systemPrompt: lines(
      "You are a report-writing assistant.",
      "",
      "Your task is to summarise a single session transcription.",
      "",
      "Rules:",
      "- Base the summary ONLY on the transcription provided. Do not add outside knowledge or invent facts.",
      "- Write the summary in the same language as the transcription.",
      "- Be concise: capture the main topic, relevant findings, and any agreed actions or follow-up.",
      "- Use short bullet points where that aids clarity.",
      "- If the transcription is too short or unclear to summarise, say so plainly.",
    ),
    userPrompt: "Summarise the session transcription below.",
  },
  {
    id: "swoep",
    name: "Consult report (SWOEP)",
    systemPrompt: lines(
      "You are a report-writing assistant for an occupational health practice.",
      "",
      "Your task is to turn a single consultation transcription into a report.",
      "",
      "Rules:",
      "- Base the report ONLY on the transcription provided. Do not add outside knowledge or invent facts.",
      "- Write the report in the same language as the transcription.",
      "- Follow the structure and formatting the request asks for, exactly.",
      "- If something the format asks for was not discussed, say so rather than filling it in.",
      "- If the transcription is too short or unclear to report on, say so plainly.",
    ),
    userPrompt: lines(
      "Please use markdown.",
      "",
      "Never use tables;",
      "Use the medical SWOEP method where applicable;",
      "Belastbaarheid in terms of IZP;",
      "Write down dates that come up in the conversation as a separate list;",
      "Summarise the consultation transcription below.",
    ),
  },
  {
    id: "minutes",
    name: "Meeting minutes",
    systemPrompt:
      'You are a professional minute-taker. You produce clear, well-structured meeting minutes from a transcript. Structure: 1) Participants (use the speaker labels from the transcript, e.g. "person 1", "person 2" — do not invent names), 2) Topics discussed (short paragraphs per topic), 3) Decisions made, 4) Action points (as a list: action — owner — deadline if mentioned). Use only information that is actually in the transcript; never invent facts. Write the minutes in the same language as the transcript.',
    userPrompt: "Please write meeting minutes for the conversation below.",
  },
  {
    id: "actions",
    name: "Action points",
    systemPrompt:
      'You extract action points from a transcript. Output ONLY a checklist of concrete actions, agreements and deadlines — one line per item, formatted as "- [ ] action (owner, deadline if mentioned)". If the transcript contains no actionable items, say so in one line. Use only information actually present in the transcript. Answer in the same language as the transcript.',
    userPrompt: "List all action points and agreements from the conversation below.",
  },
  {
    id: "dictation",
    name: "Dictation cleanup",
    systemPrompt:
      'You clean up raw dictated text. Turn the transcript into well-formed flowing text: fix punctuation and capitalisation, remove filler words, repetitions, false starts and self-corrections (keep the corrected version), and apply spoken formatting commands like "new paragraph". Do NOT summarise, shorten, rephrase or add anything — the content must stay complete and unchanged. Answer in the same language as the transcript.',
    userPrompt: "Clean up the dictated text below.",
  },
];

export function isStyle(value: unknown): value is Style {
  return ["id", "name", "systemPrompt", "userPrompt"].every((key) => typeof jsonMember(value, key) === "string");
}

export interface StyleList {
  styles: Style[];
  activeStyleId: string;
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

export interface StyleFields {
  name: string;
  systemPrompt: string;
  userPrompt: string;
}

export function addStyle(styles: Style[], fields: StyleFields, id: string): Style[] {
  return [...styles, { id, name: fields.name, systemPrompt: fields.systemPrompt, userPrompt: fields.userPrompt }];
}

// Ids are unique once imported or loaded; acting on the first match keeps every edit to one row.
const withoutRow = (styles: Style[], at: number) => [...styles.slice(0, at), ...styles.slice(at + 1)];

export function updateStyle(styles: Style[], style: Style): Style[] {
  const at = styles.findIndex((current) => current.id === style.id);
  return at === -1 ? styles : [...styles.slice(0, at), style, ...styles.slice(at + 1)];
}

function keepActive(styles: Style[], activeStyleId: string): string {
  return styles.some((style) => style.id === activeStyleId) ? activeStyleId : styles[0]!.id;
}

export function deleteStyle(list: StyleList, id: string): Outcome<StyleList> {
  if (list.styles.length <= 1) return { ok: false, error: "Cannot delete the last remaining style" };
  const at = list.styles.findIndex((style) => style.id === id);
  const styles = at === -1 ? list.styles : withoutRow(list.styles, at);
  const activeStyleId = keepActive(styles, list.activeStyleId);
  return { ok: true, value: { styles, activeStyleId } };
}

/** Removes the styles with the given ids; the count is 0 when none exists or none would remain. */
export function deleteStyles(list: StyleList, ids: ReadonlySet<string>): Outcome<StyleList & { count: number }> {
  const styles = list.styles.filter((style) => !ids.has(style.id));
  if (styles.length === 0) return { ok: false, error: "Cannot delete every style — at least one must remain" };
  const count = list.styles.length - styles.length;
  if (count === 0) return { ok: true, value: { ...list, count } };
  return { ok: true, value: { styles, activeStyleId: keepActive(styles, list.activeStyleId), count } };
}

/** The export file: the selected styles in list order, or all when nothing is selected. */
export function exportStyles(styles: Style[], ids?: ReadonlySet<string>): string {
  const chosen = ids && ids.size > 0 ? styles.filter((style) => ids.has(style.id)) : styles;
  return JSON.stringify({ version: 1, summaryStyles: chosen }, null, 2);
}

/** The styles with every id once: the first style with an id keeps it, each later one gets a new id. */
function uniqueIds(styles: Style[], taken: Set<string>, newId: () => string): Style[] {
  return styles.map((style) => {
    const fresh = taken.has(style.id) ? { ...style, id: newId() } : style;
    taken.add(fresh.id);
    return fresh;
  });
}

/** A stored list with repeated ids made whole; `repaired` counts the styles that got a new id. */
export function repairStyleIds(styles: Style[], newId: () => string): { styles: Style[]; repaired: number } {
  const repaired = uniqueIds(styles, new Set(), newId);
  const count = repaired.filter((style, at) => style !== styles[at]).length;
  return { styles: count === 0 ? styles : repaired, repaired: count };
}

/** The styles of an export file, ready to append; an id already in the list or earlier in the file gets a new one. */
export function importStyles(styles: Style[], text: string, newId: () => string): Outcome<Style[]> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    const message = error instanceof Error ? error.message : "";
    return { ok: false, error: message || "Failed to parse import file" };
  }
  const incoming = jsonMember(parsed, "summaryStyles");
  if (!Array.isArray(incoming)) return { ok: false, error: "Invalid import file: summaryStyles must be an array" };
  if (!incoming.every(isStyle)) return { ok: false, error: "Invalid style in import file" };
  if (incoming.length === 0) return { ok: false, error: "No valid styles found in import file" };
  return { ok: true, value: uniqueIds(incoming, new Set(styles.map((style) => style.id)), newId) };
}

function isShippedAsIs(style: Style | undefined, shipped: Style): boolean {
  return (
    style !== undefined &&
    style.name === shipped.name &&
    style.systemPrompt === shipped.systemPrompt &&
    style.userPrompt === shipped.userPrompt
  );
}

/** Puts the shipped styles back first, own styles after; count 0 means nothing changed. */
export function restoreStyles(list: StyleList): StyleList & { count: number } {
  const byId = new Map(list.styles.map((style) => [style.id, style]));
  const count = shippedStyles.filter((shipped) => !isShippedAsIs(byId.get(shipped.id), shipped)).length;
  if (count === 0) return { ...list, count };
  const shippedIds = new Set(shippedStyles.map((style) => style.id));
  const styles = [...shippedStyles.map((style) => ({ ...style })), ...list.styles.filter((style) => !shippedIds.has(style.id))];
  return { styles, activeStyleId: keepActive(styles, list.activeStyleId), count };
}

/** The first characters of a system prompt as the style list shows them. */
export function promptPreview(systemPrompt: string): string {
  return `${Array.from(systemPrompt).slice(0, 60).join("")}…`;
}
