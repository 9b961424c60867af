import { describe, expect, it, vi } from "vitest";
import type { HistoryEntry, SessionListing } from "../../src/api/commands";
import { excerptPieces, historyFace, indexingText, withoutSession, withSession } from "../../src/history/history";
import { useStandInBridge, type StandInBridge } from "../standInBridge";
import { indexingPollMs } from "../../src/history/historyStore";

const listed = (id: string): SessionListing => ({ file: id, id, createdAt: "2026-01-02T09:00:00.000Z", origin: "mic", styleName: "Notes", preview: `summary ${id}` });
const ids = (list: { sessions: SessionListing[] }) => list.sessions.map((session) => session.id);
const entryOf = (id: string): HistoryEntry => ({ id, createdAt: "2026-01-03T09:00:00.000Z", kind: "typed", styleId: "s", styleName: "Notes", transcript: `transcript of ${id}`, summary: `summary of ${id}` });

describe("the loaded part of the list", () => {
  const cases: Array<[string, string[], number, string, string[], number]> = [
    ["a new newest session goes on top", ["3", "2"], 2, "4", ["4", "3", "2"], 3],
    ["one between two loaded ones goes between them", ["5", "3"], 10, "4", ["5", "4", "3"], 11],
    ["one below the loaded part waits for its page", ["5", "3"], 10, "1", ["5", "3"], 11],
    ["one below an all-loaded list goes last", ["5", "3"], 2, "1", ["5", "3", "1"], 3],
    ["a save over a listed file replaces its row", ["5", "3"], 2, "3", ["5", "3"], 2],
  ];
  for (const [name, before, total, added, after, newTotal] of cases) {
    it(name, () => {
      const list = withSession({ sessions: before.map(listed), total }, listed(added));
      expect(ids(list)).toEqual(after);
      expect(list.total).toBe(newTotal);
    });
  }

  it("loses a deleted session's row and counts it out only when it was there", () => {
    const list = { sessions: ["5", "3"].map(listed), total: 9 };
    expect(withoutSession(list, "5")).toEqual({ sessions: [listed("3")], total: 8 });
    expect(withoutSession(list, "1")).toEqual({ sessions: list.sessions, total: 9 });
  });
});

describe("the search's word while the index is first built", () => {
  const cases: Array<[string, { indexed: number; total: number }, string]> = [
    ["before the files are counted", { indexed: 0, total: 0 }, "Preparing search…"],
    ["while they are read", { indexed: 1200, total: 10000 }, "Preparing search: 1,200 of 10,000 sessions read"],
  ];
  for (const [name, progress, text] of cases) it(name, () => expect(indexingText(progress)).toBe(text));
});

describe("excerpt pieces", () => {
  it("cut the text at the ranges, in UTF-16 units, and keep markup as text", () => {
    expect(excerptPieces({ text: "😀 <b>café</b> en thee", ranges: [[6, 10], [18, 22]] })).toEqual([
      { text: "😀 <b>", match: false },
      { text: "café", match: true },
      { text: "</b> en ", match: false },
      { text: "thee", match: true },
    ]);
  });

  it("ignore ranges that overlap or run backwards", () => {
    expect(excerptPieces({ text: "abcdef", ranges: [[1, 3], [2, 4], [5, 4]] })).toEqual([
      { text: "a", match: false },
      { text: "bc", match: true },
      { text: "def", match: false },
    ]);
  });
});

describe("the history store", () => {
  const bridge = useStandInBridge();
  const all = Array.from({ length: 120 }, (_, at) => listed(String(1000 - at)));

  function answerPages() {
    bridge.answers.list_history_page = ({ offset, limit }) => ({
      total: all.length,
      sessions: all.slice(offset as number, (offset as number) + (limit as number)),
    });
  }

  it("lists a page at a time and never the whole history", async () => {
    answerPages();
    const { history } = bridge.stores();
    await history.show();
    expect(history.state.get().sessions).toHaveLength(50);
    await history.showMore();
    await history.showMore();
    await history.showMore();
    expect(ids(history.state.get())).toEqual(ids({ sessions: all }));
    expect(bridge.argsOf("list_history_page").map((args) => args.offset)).toEqual([0, 50, 100]);
    expect(bridge.names()).not.toContain("list_history");
  });

  it("shows the answer to the latest search only", async () => {
    const answers: Record<string, (value: unknown) => void> = {};
    bridge.answers.search_history = ({ query }) => new Promise((resolve) => (answers[query as string] = resolve));
    const { history } = bridge.stores();
    const older = history.show("caf");
    const newer = history.show("cafe");
    answers.cafe!({ total: 1, sessions: [listed("2")] });
    await newer;
    answers.caf!({ total: 2, sessions: [listed("2"), listed("1")] });
    await older;
    expect(history.state.get()).toMatchObject({ query: "cafe", total: 1, sessions: [listed("2")] });
  });

  it("changes one row after a save or a delete, without listing again", async () => {
    answerPages();
    bridge.answers.save_history_entry = () => null;
    bridge.answers.delete_history_entry = () => null;
    const { history } = bridge.stores();
    await history.show();
    const entry: HistoryEntry = { id: "2000", createdAt: "2026-01-03T09:00:00.000Z", kind: "typed", styleId: "s", styleName: "Notes", transcript: "t", summary: "new" };
    await history.addEntry(entry);
    expect(history.state.get().sessions[0]).toMatchObject({ file: "2000", preview: "new" });
    expect(history.state.get().total).toBe(121);
    expect(await history.removeEntry("999")).toBe(true);
    expect(ids(history.state.get())).not.toContain("999");
    expect(history.state.get().total).toBe(120);
    expect(bridge.argsOf("list_history_page")).toHaveLength(1);
  });

  it("keeps the row and says why when a delete fails", async () => {
    answerPages();
    bridge.answers.delete_history_entry = () => {
      throw { type: "DeleteError", message: "Failed to delete history entry: Permission denied" };
    };
    const { history, toasts } = bridge.stores();
    await history.show();
    expect(await history.removeEntry("1000")).toBe(false);
    expect(history.state.get().sessions[0]!.file).toBe("1000");
    expect(toasts.list.get()).toEqual([expect.objectContaining({ type: "error", message: "Failed to delete history entry: Permission denied" })]);
    // The list it stays in is not the failure's to replace.
    expect(historyFace(history.state.get())).toBe("rows");
  });

  it("shows the failure of a search in place of the rows of the one before", async () => {
    answerPages();
    bridge.answers.search_history = () => {
      throw { type: "ValidationError", message: "Search text is too long" };
    };
    const { history } = bridge.stores();
    await history.show();
    history.toggleEntry("1000");
    await history.show("x".repeat(501));
    expect(history.state.get()).toMatchObject({ query: "x".repeat(501), sessions: [], total: 0, opened: null });
    expect(historyFace(history.state.get())).toEqual({ error: "Search text is too long" });
    await history.showMore();
    expect(bridge.argsOf("search_history")).toHaveLength(1);
  });

  it("says how far the index's first build has come and searches again until it is done", async () => {
    const answers = [
      { total: 0, totalIsLowerBound: false, sessions: [], indexing: { indexed: 0, total: 0 } },
      { total: 0, totalIsLowerBound: false, sessions: [], indexing: { indexed: 1200, total: 10000 } },
      { total: 1, totalIsLowerBound: false, sessions: [{ ...listed("7"), excerpt: { text: "appel", ranges: [] } }] },
    ];
    bridge.answers.search_history = () => answers[bridge.argsOf("search_history").length - 1];
    const { history } = bridge.stores();
    // The faces shown, each once while it stays.
    const faces: unknown[] = [];
    history.state.subscribe(() => {
      const face = historyFace(history.state.get());
      if (JSON.stringify(face) !== JSON.stringify(faces.at(-1))) faces.push(face);
    });
    await history.show("appel");
    await vi.waitFor(() => expect(history.state.get().sessions).toHaveLength(1), { timeout: 5000 });
    expect(faces.filter((face) => typeof face === "object" && "indexing" in face!)).toEqual([
      { indexing: { indexed: 0, total: 0 } },
      { indexing: { indexed: 1200, total: 10000 } },
    ]);
    expect(history.state.get().indexing).toBeNull();
    expect(bridge.argsOf("search_history").map((args) => args.query)).toEqual(["appel", "appel", "appel"]);
  });

  it("stops asking again once the dialog closes or another search is typed", async () => {
    bridge.answers.search_history = () => ({ total: 0, totalIsLowerBound: false, sessions: [], indexing: { indexed: 5, total: 10 } });
    answerPages();
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      const { history } = bridge.stores();
      await history.show("appel");
      history.close();
      await history.show("appel");
      await history.show("");
      await vi.advanceTimersByTimeAsync(10 * indexingPollMs);
      expect(bridge.argsOf("search_history")).toHaveLength(2);
      // A list page from the file names, while the index is built, is shown as it is.
      expect(historyFace(history.state.get())).toBe("rows");
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows a first page that cannot be read as its error, not as a blank list", async () => {
    bridge.answers.list_history_page = () => {
      throw { type: "FileReadError", message: "Failed to read history: Permission denied" };
    };
    const { history } = bridge.stores();
    await history.show();
    expect(historyFace(history.state.get())).toEqual({ error: "Failed to read history: Permission denied" });
  });

  it("shows the answer of the latest search only, also when an older one fails after it", async () => {
    const answers: Record<string, { resolve(value: unknown): void; reject(error: unknown): void }> = {};
    bridge.answers.search_history = ({ query }) => new Promise((resolve, reject) => (answers[query as string] = { resolve, reject }));
    const { history } = bridge.stores();
    const older = history.show("caf");
    const newer = history.show("cafe");
    answers.cafe!.resolve({ total: 1, sessions: [listed("2")] });
    await newer;
    answers.caf!.reject({ type: "FileReadError", message: "Failed to read history: gone" });
    await older;
    expect(history.state.get()).toMatchObject({ query: "cafe", sessions: [listed("2")], error: "", loading: false });
  });

  it("opens the entry of the row opened last, whichever fetch answers first", async () => {
    answerPages();
    const fetches: Record<string, (entry: HistoryEntry) => void> = {};
    bridge.answers.get_history_entry = ({ id }) => new Promise((resolve) => (fetches[id as string] = resolve));
    const { history, session } = bridge.stores();
    await history.show();
    const slow = history.toggleEntry("1000");
    const quick = history.toggleEntry("999");
    fetches["999"]!(entryOf("999"));
    await quick;
    fetches["1000"]!(entryOf("1000"));
    await slow;
    const { opened } = history.state.get();
    expect(opened).toEqual({ file: "999", entry: entryOf("999"), error: "" });
    // "Load into editor" under row 999 loads session 999.
    session.loadHistoryEntry(opened!.entry!);
    expect(session.state.get().report).toBe("summary of 999");
  });

  it("leaves the rows of a search on screen as they are when a session is saved", async () => {
    bridge.answers.search_history = () => ({ total: 1, sessions: [listed("5")] });
    bridge.answers.save_history_entry = () => null;
    const { history } = bridge.stores();
    await history.show("budget");
    await history.addEntry(entryOf("2000"));
    expect(history.state.get()).toMatchObject({ query: "budget", sessions: [listed("5")], total: 1 });
  });

  // The core's list as it stands when each page is answered; every page waits for `answer`.
  function answerPagesLate(sessions: SessionListing[]) {
    const waiting: Array<() => void> = [];
    bridge.answers.list_history_page = ({ offset, limit }) =>
      new Promise((resolve) =>
        waiting.push(() => resolve({ total: sessions.length, sessions: sessions.slice(offset as number, (offset as number) + (limit as number)) })),
      );
    return async () => {
      while (waiting.length > 0) {
        waiting.shift()!();
        await vi.advanceTimersByTimeAsync(0);
      }
    };
  }

  const changesWhileAPageLoads: Array<[string, (history: ReturnType<StandInBridge["stores"]>["history"], core: SessionListing[]) => Promise<unknown>]> = [
    [
      "a delete",
      (history, core) => {
        core.splice(core.findIndex((session) => session.file === "999"), 1);
        return history.removeEntry("999");
      },
    ],
    [
      "a save",
      (history, core) => {
        core.unshift(listed("2000"));
        return history.addEntry(entryOf("2000"));
      },
    ],
  ];
  for (const [name, change] of changesWhileAPageLoads) {
    it(`${name} while the next page loads asks for it again from where the list now ends`, async () => {
      const core = [...all];
      const answer = answerPagesLate(core);
      bridge.answers.delete_history_entry = () => null;
      bridge.answers.save_history_entry = () => null;
      const { history } = bridge.stores();
      const first = history.show();
      await answer();
      await first;
      void history.showMore();
      await change(history, core);
      await answer();
      // Three more pages hold the rest; a list that lost a row would ask on for it in vain.
      for (let page = 0; page < 3; page++) {
        void history.showMore();
        await answer();
      }
      expect(ids(history.state.get())).toEqual(ids({ sessions: core }));
      expect(history.state.get().total).toBe(core.length);
    });
  }
});
