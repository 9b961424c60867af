// The working session: the two texts, where the transcript came from, the summarize run, which
// dialog is open, and the editors' copy and save.
import type { HistoryEntry, ReportEnding, TranscriptOrigin, TranscriptSegment } from "../api/commands";
import type { AccountStore } from "../credit/accountStore";
import type { HistoryStore } from "../history/historyStore";
import { historyId } from "../history/history";
import type { ConfigStore } from "../settings/configStore";
import { activeStyle } from "../settings/config";
import type { Bridge, FileFilter, SaveChoice } from "../shared/bridge";
import { copyText } from "../shared/clipboard";
import { errorText } from "../shared/errorText";
import { isErrorOfKind } from "../shared/taliroError";
import { createStore, patcher } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import { newUuid } from "../shared/uuid";
import { isBlank } from "./counts";
import { reportFileName, transcriptFileName } from "./files";
import { cleanReport, composeUserPrompt, reportSoFar } from "./prompts";
import { formatOfPath, hasTimedSegments, toSrt, toVtt, type TranscriptFormat } from "./subtitles";

export type DialogName = "settings" | "styles" | "history";

export interface SessionState {
  transcript: string;
  report: string;
  origin: TranscriptOrigin;
  summarizing: boolean;
  /** The id of the report being written, so that Stop can end it; "" when none is. */
  reportId: string;
  /** The report being written has shown no words yet: the model is still reading. */
  reading: boolean;
  /** The report on screen ended before the model finished it. */
  reportIncomplete: boolean;
  summarizeError: string;
  dialog: DialogName | null;
  /** The part of the dialog to show first, when it was opened for one. */
  dialogSection: string | null;
  /** The report as History holds it, "" when the one on screen was never saved. */
  savedReport: string;
  /** The timed segments of the transcript text `segmentsText`; they fit the editor while it holds exactly that text. */
  segments: TranscriptSegment[];
  segmentsText: string;
  /** An editor's "Save as file…" is asking where or writing. */
  savingTranscript: boolean;
  savingReport: boolean;
}

/** The transcript's formats in the save dialog, text first: subtitles only for timed segments. */
const transcriptFormats: Array<{ filter: FileFilter; format: TranscriptFormat }> = [
  { filter: { name: "Text", extensions: ["txt"] }, format: "txt" },
  { filter: { name: "SubRip subtitles", extensions: ["srt"] }, format: "srt" },
  { filter: { name: "WebVTT subtitles", extensions: ["vtt"] }, format: "vtt" },
];

/** The segments of the transcript in `state`, or none once it was edited or added to. */
export function currentSegments(state: SessionState): TranscriptSegment[] {
  return state.segments.length > 0 && state.transcript === state.segmentsText ? state.segments : [];
}

export type SessionStore = ReturnType<typeof createSessionStore>;

declare module "../shared/storesContext" {
  interface Stores {
    session: SessionStore;
  }
}

export function createSessionStore(deps: { bridge: Bridge; account: AccountStore; config: ConfigStore; history: HistoryStore; toasts: Toasts }) {
  const { bridge, account, config, history } = deps;
  const { notify } = deps.toasts;
  const state = createStore<SessionState>({
    transcript: "",
    report: "",
    origin: "mic",
    summarizing: false,
    reportId: "",
    reading: false,
    reportIncomplete: false,
    summarizeError: "",
    dialog: null,
    dialogSection: null,
    savedReport: "",
    segments: [],
    segmentsText: "",
    savingTranscript: false,
    savingReport: false,
  });
  const patch = patcher(state);

  /** Adds finished capture text below what is there, one empty line between; its segments fit only a transcript that was empty. */
  function appendTranscript(text: string, origin: TranscriptOrigin, segments: TranscriptSegment[] = []): void {
    state.update((current) => ({
      ...current,
      transcript: current.transcript === "" ? text : `${current.transcript}\n\n${text}`,
      origin,
      segments: current.transcript === "" ? segments : [],
      segmentsText: current.transcript === "" ? text : "",
    }));
  }

  /** The report and how it ended; its text is shown in the editor as it arrives. */
  async function generate(systemPrompt: string, userPrompt: string, transcript: string): Promise<{ report: string; ending: ReportEnding }> {
    if (isBlank(transcript)) throw "There is no transcription to summarise yet.";
    const credential = account.state.get().credential!;
    const reportId = newUuid();
    let written = "";
    const unlisten = bridge.listen("report-text", (piece) => {
      if (piece.reportId !== reportId) return;
      written += piece.text;
      const shown = reportSoFar(written);
      if (shown !== "") patch({ report: shown, reading: false });
    });
    patch({ reportId, reading: true });
    try {
      const answer = await bridge.invoke("generate_report", {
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
        reportId,
      });
      const report = cleanReport(answer.text);
      // An answer that was only reasoning would replace the report with nothing.
      if (report === "" && answer.ending !== "stopped") throw "The service returned no summary. Please try again.";
      return { report, ending: answer.ending };
    } catch (error) {
      // A prompt too long for the model is refused before sending, and says what to do.
      if (isErrorOfKind(error, "ValidationError")) throw error.message;
      throw typeof error === "string" ? error : "Failed to summarise the transcription.";
    } finally {
      unlisten();
      patch({ reportId: "", reading: false });
    }
  }

  /** Stop: ends the report being written; what it wrote stays. */
  async function stopSummary(): Promise<void> {
    const { reportId } = state.get();
    if (reportId === "") return;
    try {
      await bridge.invoke("stop_report", { reportId });
    } catch (error) {
      notify(errorText(error), "error");
    }
  }

  async function summarize(): Promise<void> {
    if (!account.state.get().credential) return notify("Connecting to Taliro Cloud…", "error");
    if (!account.creditGate()) return;
    const { transcript, origin } = state.get();
    const segments = currentSegments(state.get());
    if (isBlank(transcript)) return notify("No transcript to summarise", "error");
    const style = activeStyle(config.state.get().document);
    patch({ summarizing: true, summarizeError: "" });
    let report: string;
    let ending: ReportEnding;
    try {
      ({ report, ending } = await generate(style.systemPrompt, style.userPrompt, transcript));
    } catch (failure) {
      const text = String(failure);
      patch({ summarizing: false, summarizeError: text });
      return notify(text, "error");
    }
    // Stopped before its first words: the summary that was there stays.
    if (report === "") {
      patch({ summarizing: false });
      return notify("Summary stopped before the model wrote anything", "warning");
    }
    const incomplete = ending === "cut";
    patch({ summarizing: false, report, savedReport: "", reportIncomplete: incomplete });
    const now = new Date();
    try {
      await history.addEntry({
        id: historyId(now, newUuid()),
        createdAt: now.toISOString(),
        kind: origin,
        styleId: style.id,
        styleName: style.name,
        transcript,
        summary: report,
        ...(segments.length > 0 ? { segments } : {}),
      });
      patch({ savedReport: report });
    } catch {
      notify("Summary generated, but history save failed", "warning");
    }
    if (incomplete) notify("The summary was cut off — what arrived is kept, but it is incomplete", "warning");
    else if (ending === "stopped") notify("Summary stopped — what was written is kept", "success");
    else notify("Summary ready", "success");
  }

  // While a report is being made the editors it will fill stay as they are, so that the report
  // lands on the text it was made from and nothing typed meanwhile is overwritten.
  const reportArriving = () => state.get().summarizing;

  /** Puts a history entry back into the editors, with its style when that still exists. */
  function loadHistoryEntry(entry: HistoryEntry): void {
    if (reportArriving()) return;
    const { summaryStyles } = config.state.get().document;
    if (summaryStyles.some((style) => style.id === entry.styleId)) void config.change({ activeStyleId: entry.styleId });
    patch({
      transcript: entry.transcript,
      report: entry.summary,
      savedReport: entry.summary,
      segments: entry.segments ?? [],
      segmentsText: entry.transcript,
      origin: entry.kind || "typed",
      dialog: null,
      reportIncomplete: false,
    });
    notify("Session loaded — you can summarize it again with any style", "success");
  }

  function editReport(report: string): void {
    if (!reportArriving()) patch({ report, reportIncomplete: false });
  }

  /** The transcript editor's Clear: both texts go; History is named only when it holds this report. */
  function clearEditors(): void {
    if (reportArriving()) return;
    const { transcript, report, savedReport } = state.get();
    if (isBlank(transcript) && isBlank(report)) return notify("Already empty", "warning");
    patch({ transcript: "", report: "", segments: [], segmentsText: "", reportIncomplete: false });
    const inHistory = !isBlank(report) && report === savedReport;
    notify(inHistory ? "Cleared — your summarized session is saved in History" : "Cleared", "success");
  }

  /** The report editor's Clear. */
  function clearReport(): void {
    if (reportArriving()) return;
    if (isBlank(state.get().report)) return notify("Already empty", "warning");
    patch({ report: "", reportIncomplete: false });
    notify("Summary cleared", "success");
  }

  async function copyWithToast(text: string, done: string): Promise<void> {
    try {
      await copyText(text);
      notify(done, "success");
    } catch (error) {
      notify(errorText(error), "error");
    }
  }

  /** Asks where to save, writes what `content` makes for the choice, and says so; `flag` is set meanwhile. */
  async function saveAsFile(
    flag: "savingTranscript" | "savingReport",
    request: { defaultPath: string; filters: FileFilter[]; content: (choice: SaveChoice) => string; done: string },
  ): Promise<void> {
    patch({ [flag]: true });
    try {
      const choice = await bridge.chooseSaveFile({ defaultPath: request.defaultPath, filters: request.filters });
      if (choice === null) return;
      await bridge.invoke("write_text_file", { path: choice.path, content: request.content(choice) });
      notify(request.done, "success");
    } catch (error) {
      notify(errorText(error), "error");
    } finally {
      patch({ [flag]: false });
    }
  }

  function saveTranscriptAs(): Promise<void> {
    const offered = hasTimedSegments(currentSegments(state.get())) ? transcriptFormats : transcriptFormats.slice(0, 1);
    // The format of the chosen filter; a dialog that names none leaves it to the typed extension.
    const formatOf = (choice: SaveChoice) => offered.find(({ filter }) => filter.name === choice.filter)?.format ?? formatOfPath(choice.path);
    // The text as it stands when the path is chosen; its segments only while they still fit it.
    const content = (choice: SaveChoice) => {
      const now = state.get();
      const fitting = currentSegments(now);
      const format = hasTimedSegments(fitting) ? formatOf(choice) : "txt";
      return format === "srt" ? toSrt(fitting) : format === "vtt" ? toVtt(fitting) : now.transcript;
    };
    return saveAsFile("savingTranscript", {
      defaultPath: transcriptFileName(new Date()),
      filters: offered.map(({ filter }) => filter),
      content,
      done: "Transcript saved",
    });
  }

  function saveSummaryAs(): Promise<void> {
    const filters = [
      { name: "Markdown", extensions: ["md"] },
      { name: "Text", extensions: ["txt"] },
    ];
    return saveAsFile("savingReport", {
      defaultPath: reportFileName(new Date()),
      filters,
      content: () => state.get().report,
      done: "Summary saved",
    });
  }

  return {
    state,
    appendTranscript,
    summarize,
    stopSummary,
    loadHistoryEntry,
    editTranscript: (transcript: string) => patch({ transcript }),
    editReport,
    clearEditors,
    clearReport,
    openDialog: (dialog: DialogName | null, section: string | null = null) => patch({ dialog, dialogSection: section }),
    copyTranscript: () =>
      isBlank(state.get().transcript) ? notify("Nothing to copy yet", "warning") : copyWithToast(state.get().transcript, "Transcript copied"),
    copyReport: () => copyWithToast(state.get().report, "Copied to clipboard"),
    saveTranscriptAs,
    saveSummaryAs,
  };
}
