import { describe, expect, it } from "vitest";
import type { HistoryEntry, SessionListing } from "../../src/api/commands";
import { excerptPieces, withoutSession, withSession } from "../../src/history/history";
import { useStandInBridge } from "../standInBridge";

const listed = (id: string): SessionListing => ({ file: id, id, createdAt: "2026-01-02T09:00:00.000Z", kind: "mic", styleName: "Notes", preview: `summary ${id}` });
const ids = (list: { sessions: SessionListing[] }) => list.sessions.map((session) => session.id);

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

  it("keeps the row and the error text when a delete fails", async () => {
    answerPages();
    bridge.answers.delete_history_entry = () => {
      throw { type: "DeleteError", message: "Failed to delete history entry: Permission denied" };
    };
    const { history } = bridge.stores();
    await history.show();
    expect(await history.removeEntry("1000")).toBe(false);
    expect(history.state.get().sessions[0]!.file).toBe("1000");
    expect(history.state.get().error).toBe("Failed to delete history entry: Permission denied");
  });
});
