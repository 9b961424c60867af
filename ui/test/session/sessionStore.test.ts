import { describe, expect, it, vi } from "vitest";
import type { HistoryEntry } from "../../src/api/commands";
import { currentSegments } from "../../src/session/sessionStore";
import { useStandInBridge } from "../standInBridge";

// The working session against a stand-in bridge: what Summarize, Clear and loading an entry do
// to the two editors, the history and the notices.
const bridge = useStandInBridge();

const earlier: HistoryEntry = {
  id: "20260102100000_x",
  createdAt: "2026-01-02T09:00:00.000Z",
  kind: "meeting",
  styleId: "minutes",
  styleName: "Meeting minutes",
  transcript: "earlier words",
  summary: "earlier summary",
};

/** A connected account, a session with a transcript, and the stores under test; a report given as text was written to its end. */
async function connected(report: (args: Record<string, unknown>) => unknown) {
  bridge.answers.cloud_status = () => ({ balance_display_eur: 5, low_balance: false, out_of_credit: false });
  bridge.answers.cloud_get_credential = () => ({ apiKey: "k", endpoint: "e" });
  bridge.answers.generate_report = async (args) => {
    const answer = await report(args);
    return typeof answer === "string" ? { text: answer, ending: "complete" } : answer;
  };
  bridge.answers.save_history_entry = () => null;
  bridge.answers.list_history = () => [];
  const { account, session, toasts } = bridge.stores();
  await account.refresh();
  session.editTranscript("the words");
  session.editReport("kept summary");
  const notices = () => toasts.list.get().map(({ message, type }) => `${type}: ${message}`);
  const clearNotices = () => toasts.list.get().forEach((toast) => toasts.dismiss(toast.id));
  return { ...session, notices, clearNotices };
}

describe("a report that is blank once cleaned", () => {
  const blank: Array<[string, string]> = [
    ["only a reasoning block", "<thinking>weighing it up</thinking>\n\n"],
    ["a think block and white space", "  <THINK>x</THINK> \n"],
    ["nothing at all", ""],
  ];
  for (const [name, answer] of blank) {
    it(`is a failure: ${name}`, async () => {
      const { state, summarize, notices } = await connected(() => answer);
      await summarize();
      expect(state.get()).toMatchObject({
        report: "kept summary",
        summarizing: false,
        summarizeError: "The service returned no summary. Please try again.",
      });
      expect(bridge.names()).not.toContain("save_history_entry");
      expect(notices()).toEqual(["error: The service returned no summary. Please try again."]);
    });
  }

  it("is not confused with a report that has text after its reasoning", async () => {
    const { state, summarize, notices } = await connected(() => "<thinking>plan</thinking>\n\nThe report.");
    await summarize();
    expect(state.get()).toMatchObject({ report: "The report.", summarizeError: "" });
    expect(bridge.argsOf("save_history_entry")).toHaveLength(1);
    expect(notices()).toEqual(["success: Summary ready"]);
  });
});

describe("Clear", () => {
  const saved = "Cleared — your summarized session is saved in History";
  type Session = Awaited<ReturnType<typeof connected>>;
  const cases: Array<[string, (s: Session) => Promise<void> | void, string]> = [
    ["after a summary saved in History", (s) => s.summarize(), saved],
    [
      "after the history save failed",
      (s) => {
        bridge.answers.save_history_entry = () => {
          throw { type: "FileWriteError", message: "Failed to write history entry: No space left on device" };
        };
        return s.summarize();
      },
      "Cleared",
    ],
    [
      "after the saved summary was edited",
      async (s) => {
        await s.summarize();
        s.editReport("The report, corrected.");
      },
      "Cleared",
    ],
    ["with a summary typed by hand", (s) => s.editReport("typed"), "Cleared"],
    ["after a history entry was loaded", (s) => s.loadHistoryEntry(earlier), saved],
    [
      "with only a transcript after a saved summary was cleared",
      async (s) => {
        await s.summarize();
        s.clearReport();
      },
      "Cleared",
    ],
  ];
  for (const [name, before, expected] of cases) {
    it(`says "${expected}" ${name}`, async () => {
      const s = await connected(() => "The report.");
      await before(s);
      s.clearNotices();
      s.clearEditors();
      expect(s.state.get()).toMatchObject({ transcript: "", report: "" });
      expect(s.notices()).toEqual([`success: ${expected}`]);
    });
  }
});

describe("while a report is being made", () => {
  it("keeps the editors as they are and pairs the report with its own transcript", async () => {
    let answer!: (text: string) => void;
    const s = await connected(() => new Promise<string>((resolve) => (answer = resolve)));
    const running = s.summarize();
    await vi.waitFor(() => expect(bridge.names()).toContain("generate_report"));
    expect(s.state.get().summarizing).toBe(true);

    s.editReport("typed meanwhile");
    s.clearReport();
    s.clearEditors();
    s.loadHistoryEntry(earlier);
    expect(s.state.get()).toMatchObject({ transcript: "the words", report: "kept summary" });
    s.editTranscript("the words and more");

    answer("The report.");
    await running;
    expect(s.state.get()).toMatchObject({ transcript: "the words and more", report: "The report.", summarizing: false });
    expect(bridge.argsOf("save_history_entry")[0]!.entry).toMatchObject({ transcript: "the words", summary: "The report." });
  });
});

describe("the transcript's segments", () => {
  const segments = [{ start: 0, end: 1.5, speaker: "person 1", text: "the words" }];
  const cases: Array<[string, (s: Awaited<ReturnType<typeof connected>>) => void, boolean]> = [
    ["are saved with the entry while the text is as delivered", () => {}, true],
    ["are left out once the text was edited", (s) => s.editTranscript("the words, edited"), false],
    ["are left out once more text was added", (s) => s.appendTranscript("more", "mic", segments), false],
  ];
  for (const [name, change, kept] of cases) {
    it(name, async () => {
      const s = await connected(() => "The report.");
      s.editTranscript("");
      s.appendTranscript("[person 1] the words", "meeting", segments);
      change(s);
      await s.summarize();
      const saved = bridge.argsOf("save_history_entry")[0]!.entry as HistoryEntry;
      expect(saved.segments).toEqual(kept ? segments : undefined);
    });
  }

  it("come back with a loaded entry", async () => {
    const s = await connected(() => "The report.");
    s.loadHistoryEntry({ ...earlier, segments });
    expect(currentSegments(s.state.get())).toEqual(segments);
    s.loadHistoryEntry(earlier);
    expect(currentSegments(s.state.get())).toEqual([]);
  });
});

describe("Save as file… of the transcript", () => {
  const segments = [{ start: 0, end: 1.5, speaker: "person 1", text: "the words" }];
  const srt = "1\n00:00:00,000 --> 00:00:01,500\n[person 1] the words\n";
  const vtt = "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\n<v person 1>the words\n";
  const text = "[person 1] the words";
  const filterNames = ["Text", "SubRip subtitles", "WebVTT subtitles"];
  const cases: Array<[string, { timed: boolean; choice: unknown }, { offered: string[]; written: unknown; notice: string }]> = [
    [
      "writes SubRip when its filter was chosen",
      { timed: true, choice: { path: "/home/me/talk.srt", filter: "SubRip subtitles" } },
      { offered: filterNames, written: { path: "/home/me/talk.srt", content: srt }, notice: "success: Transcript saved" },
    ],
    [
      "writes WebVTT when its filter was chosen, whatever the name",
      { timed: true, choice: { path: "/home/me/talk", filter: "WebVTT subtitles" } },
      { offered: filterNames, written: { path: "/home/me/talk", content: vtt }, notice: "success: Transcript saved" },
    ],
    [
      "writes the text when the text filter was chosen",
      { timed: true, choice: { path: "/home/me/talk.txt", filter: "Text" } },
      { offered: filterNames, written: { path: "/home/me/talk.txt", content: text }, notice: "success: Transcript saved" },
    ],
    [
      "follows the typed extension when the dialog names no filter",
      { timed: true, choice: { path: "/home/me/talk.vtt", filter: null } },
      { offered: filterNames, written: { path: "/home/me/talk.vtt", content: vtt }, notice: "success: Transcript saved" },
    ],
    [
      "offers and writes only text without timed segments",
      { timed: false, choice: { path: "/home/me/talk.srt", filter: null } },
      { offered: ["Text"], written: { path: "/home/me/talk.srt", content: "typed words" }, notice: "success: Transcript saved" },
    ],
    ["writes nothing when cancelled", { timed: true, choice: null }, { offered: filterNames, written: undefined, notice: "" }],
  ];
  for (const [name, given, expected] of cases) {
    it(name, async () => {
      const s = await connected(() => "The report.");
      s.editTranscript("");
      if (given.timed) s.appendTranscript(text, "meeting", segments);
      else s.editTranscript("typed words");
      bridge.answers.save_dialog = () => given.choice;
      bridge.answers.write_text_file = () => null;
      await s.saveTranscriptAs();
      const [asked] = bridge.argsOf("save_dialog");
      expect((asked!.filters as Array<{ name: string }>).map((filter) => filter.name)).toEqual(expected.offered);
      expect(asked!.defaultPath).toMatch(/^transcript_.*\.txt$/);
      expect(bridge.argsOf("write_text_file")[0]).toEqual(expected.written);
      expect(s.notices().join("")).toBe(expected.notice);
      expect(s.state.get().savingTranscript).toBe(false);
    });
  }

  it("says why when the file cannot be written", async () => {
    const s = await connected(() => "The report.");
    bridge.answers.save_dialog = () => ({ path: "/read-only/talk.txt", filter: "Text" });
    bridge.answers.write_text_file = () => {
      throw { type: "FileWriteError", message: "Failed to write file: Permission denied" };
    };
    await s.saveTranscriptAs();
    expect(s.notices()).toEqual(["error: Failed to write file: Permission denied"]);
    expect(s.state.get().savingTranscript).toBe(false);
  });
});

describe("a report written as a stream", () => {
  /** A session whose report is answered by the test, with the id the page gave it. */
  async function streaming() {
    let end!: (answer: { text: string; ending: string }) => void;
    const s = await connected(() => new Promise((resolve) => (end = resolve)));
    const running = s.summarize();
    await vi.waitFor(() => expect(bridge.names()).toContain("generate_report"));
    const reportId = bridge.argsOf("generate_report")[0]!.reportId as string;
    const piece = (text: string, id = reportId) => bridge.emit("report-text", { reportId: id, text });
    const finish = async (text: string, ending: string) => {
      end({ text, ending });
      await running;
    };
    return { ...s, reportId, piece, finish };
  }

  it("fills the editor as it arrives, read-only until it ends, and is saved when done", async () => {
    const s = await streaming();
    expect(s.reportId).not.toBe("");
    expect(s.state.get()).toMatchObject({ summarizing: true, reading: true, reportId: s.reportId, report: "kept summary" });

    const shown: string[] = [];
    for (const text of ["<think>hmm", "</think>", "The ", "meeting ", "agreed."]) {
      s.piece(text);
      shown.push(s.state.get().report);
    }
    s.piece("not ours", "another-report");
    expect(shown).toEqual(["kept summary", "kept summary", "The ", "The meeting ", "The meeting agreed."]);
    expect(s.state.get()).toMatchObject({ summarizing: true, reading: false });
    s.editReport("typed meanwhile");
    expect(s.state.get().report).toBe("The meeting agreed.");

    await s.finish("<think>hmm</think>The meeting agreed.", "complete");
    expect(s.state.get()).toMatchObject({ summarizing: false, reportId: "", report: "The meeting agreed.", reportIncomplete: false });
    expect(bridge.argsOf("save_history_entry")[0]!.entry).toMatchObject({ summary: "The meeting agreed." });
    expect(s.notices()).toEqual(["success: Summary ready"]);
  });

  const endings: Array<[string, { ending: string; shownIncomplete: boolean; notice: string }]> = [
    ["stopped", { ending: "stopped", shownIncomplete: false, notice: "success: Summary stopped — what was written is kept" }],
    [
      "cut midway",
      { ending: "cut", shownIncomplete: true, notice: "warning: The summary was cut off — what arrived is kept, but it is incomplete" },
    ],
  ];
  for (const [name, expected] of endings) {
    it(`keeps what arrived and saves it when ${name}`, async () => {
      const s = await streaming();
      s.piece("First half");
      await s.finish("First half", expected.ending);
      expect(s.state.get()).toMatchObject({ summarizing: false, report: "First half", reportIncomplete: expected.shownIncomplete });
      expect(bridge.argsOf("save_history_entry")[0]!.entry).toMatchObject({ summary: "First half" });
      expect(s.notices()).toEqual([expected.notice]);
      s.editReport("First half, finished by hand.");
      expect(s.state.get().reportIncomplete).toBe(false);
    });
  }

  it("Stop asks the core to stop this report", async () => {
    const s = await streaming();
    bridge.answers.stop_report = () => true;
    await s.stopSummary();
    expect(bridge.argsOf("stop_report")).toEqual([{ reportId: s.reportId }]);
    await s.finish("", "stopped");
    await s.stopSummary();
    expect(bridge.argsOf("stop_report")).toHaveLength(1);
  });

  it("a transcript too long for the model says so and what to do", async () => {
    const message = 'The transcript is too long for the model "local": it reads at most 1024 tokens.';
    const s = await connected(() => Promise.reject({ type: "ValidationError", message }));
    await s.summarize();
    expect(s.state.get()).toMatchObject({ summarizing: false, report: "kept summary", summarizeError: message });
    expect(s.notices()).toEqual([`error: ${message}`]);
  });

  it("stopped before its first words leaves the summary that was there", async () => {
    const s = await streaming();
    await s.finish("", "stopped");
    expect(s.state.get()).toMatchObject({ summarizing: false, reading: false, report: "kept summary", summarizeError: "" });
    expect(bridge.names()).not.toContain("save_history_entry");
    expect(s.notices()).toEqual(["warning: Summary stopped before the model wrote anything"]);
  });
});
