// The working session: the two texts, where the transcript came from, and the summarise run.
import { invoke } from "../bridge";
import type { HistoryEntry, TranscriptSegment } from "../core/commands";
import { activeStyle } from "../logic/config";
import { historyId } from "../logic/history";
import { cleanReport, composeUserPrompt } from "../logic/prompts";
import { isBlank } from "../logic/counts";
import { newUuid } from "../logic/uuid";
import { account, creditGate } from "./account";
import { changeConfig, config } from "./config";
import { addHistoryEntry } from "./history";
import { createStore } from "./store";
import { notify } from "./toasts";

export type SourceKind = "mic" | "meeting" | "upload" | "typed";
export type DialogName = "settings" | "styles" | "history";

export interface SessionState {
  transcript: string;
  summary: string;
  sourceKind: string;
  summarising: boolean;
  summariseError: string;
  dialog: DialogName | null;
  /** The summary as History holds it, "" when the one on screen was never saved. */
  savedSummary: string;
  /** The timed segments of the transcript text `segmentsText`; they fit the editor while it holds exactly that text. */
  segments: TranscriptSegment[];
  segmentsText: string;
}

export const session = createStore<SessionState>({
  transcript: "",
  summary: "",
  sourceKind: "mic",
  summarising: false,
  summariseError: "",
  dialog: null,
  savedSummary: "",
  segments: [],
  segmentsText: "",
});

export const patchSession = (change: Partial<SessionState>) => session.update((state) => ({ ...state, ...change }));
export const openDialog = (dialog: DialogName | null) => patchSession({ dialog });

/** Adds finished capture text below what is there, one empty line between; its segments fit only a transcript that was empty. */
export function appendTranscript(text: string, kind: SourceKind, segments: TranscriptSegment[] = []): void {
  session.update((state) => ({
    ...state,
    transcript: state.transcript === "" ? text : `${state.transcript}\n\n${text}`,
    sourceKind: kind,
    segments: state.transcript === "" ? segments : [],
    segmentsText: state.transcript === "" ? text : "",
  }));
}

/** The segments of the transcript on screen, or none once it was edited or added to. */
export function currentSegments(state: SessionState = session.get()): TranscriptSegment[] {
  return state.segments.length > 0 && state.transcript === state.segmentsText ? state.segments : [];
}

async function generate(systemPrompt: string, userPrompt: string, transcript: string): Promise<string> {
  if (isBlank(transcript)) throw "There is no transcription to summarise yet.";
  const credential = account.get().credential!;
  try {
    const answer = await invoke("generate_report", {
      provider: "taliro-cloud",
      model: "claude-opus-4-6",
      apiKey: credential.apiKey,
      maxTokens: 16384,
      temperature: 0.4,
      systemPrompt,
      userPrompt: composeUserPrompt(userPrompt, transcript),
      thinking: null,
      effort: null,
      extendedContext: null,
      endpoint: credential.endpoint,
      promptId: null,
    });
    const report = cleanReport(answer);
    // An answer that was only reasoning would replace the summary with nothing.
    if (report === "") throw "The service returned no summary. Please try again.";
    return report;
  } catch (error) {
    throw typeof error === "string" ? error : "Failed to summarise the transcription.";
  }
}

export async function summarise(): Promise<void> {
  if (!account.get().credential) return notify("Connecting to Taliro Cloud…", "error");
  if (!creditGate()) return;
  const { transcript, sourceKind } = session.get();
  const segments = currentSegments();
  if (isBlank(transcript)) return notify("No transcript to summarise", "error");
  const style = activeStyle(config.get().document);
  patchSession({ summarising: true, summariseError: "" });
  let summary: string;
  try {
    summary = await generate(style.systemPrompt, style.userPrompt, transcript);
  } catch (failure) {
    const text = String(failure);
    patchSession({ summarising: false, summariseError: text });
    return notify(text, "error");
  }
  patchSession({ summarising: false, summary, savedSummary: "" });
  const now = new Date();
  try {
    await addHistoryEntry({
      id: historyId(now, newUuid()),
      createdAt: now.toISOString(),
      kind: sourceKind,
      styleId: style.id,
      styleName: style.name,
      transcript,
      summary,
      ...(segments.length > 0 ? { segments } : {}),
    });
    patchSession({ savedSummary: summary });
  } catch {
    notify("Summary generated, but history save failed", "warning");
  }
  notify("Summary ready", "success");
}

// While a summary is being made the editors it will fill stay as they are, so that the summary
// lands on the text it was made from and nothing typed meanwhile is overwritten.
const summaryArriving = () => session.get().summarising;

/** Puts a history entry back into the editors, with its style when that still exists. */
export function loadHistoryEntry(entry: HistoryEntry): void {
  if (summaryArriving()) return;
  const { summaryStyles } = config.get().document;
  if (summaryStyles.some((style) => style.id === entry.styleId)) void changeConfig({ activeStyleId: entry.styleId });
  patchSession({
    transcript: entry.transcript,
    summary: entry.summary,
    savedSummary: entry.summary,
    segments: entry.segments ?? [],
    segmentsText: entry.transcript,
    sourceKind: entry.kind || "typed",
    dialog: null,
  });
  notify("Session loaded — you can summarize it again with any style", "success");
}

export function editSummary(summary: string): void {
  if (!summaryArriving()) patchSession({ summary });
}

/** The transcript editor's Clear: both texts go; History is named only when it holds this summary. */
export function clearEditors(): void {
  if (summaryArriving()) return;
  const { transcript, summary, savedSummary } = session.get();
  if (isBlank(transcript) && isBlank(summary)) return notify("Already empty", "warning");
  patchSession({ transcript: "", summary: "", segments: [], segmentsText: "" });
  const inHistory = !isBlank(summary) && summary === savedSummary;
  notify(inHistory ? "Cleared — your summarized session is saved in History" : "Cleared", "success");
}

/** The summary editor's Clear. */
export function clearSummary(): void {
  if (summaryArriving()) return;
  if (isBlank(session.get().summary)) return notify("Already empty", "warning");
  patchSession({ summary: "" });
  notify("Summary cleared", "success");
}
