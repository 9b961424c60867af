import { describe, expect, it } from "vitest";
import {
  addStyle,
  deleteStyle,
  deleteStyles,
  exportStyles,
  importStyles,
  promptPreview,
  repairStyleIds,
  restoreStyles,
  shippedStyles,
  type Style,
  updateStyle,
} from "../../src/settings/styles";

const own = (id: string): Style => ({ id, name: `Own ${id}`, systemPrompt: "s", userPrompt: "u" });
const shipped = () => shippedStyles.map((style) => ({ ...style }));
const ids = (styles: Style[]) => styles.map((style) => style.id);
const counter = () => {
  let next = 0;
  return () => `new-${++next}`;
};

describe("the shipped styles", () => {
  it("are five, in order, with ten-line and seven-line prompts where the texts say so", () => {
    expect(ids(shipped())).toEqual(["consult", "swoep", "minutes", "actions", "dictation"]);
    expect(shippedStyles[0]!.systemPrompt.split("\n")).toHaveLength(10);
    expect(shippedStyles[1]!.systemPrompt.split("\n")).toHaveLength(10);
    expect(shippedStyles[1]!.userPrompt.split("\n")).toHaveLength(7);
    expect(shippedStyles[2]!.systemPrompt).toContain('"person 1", "person 2"');
    expect(shippedStyles.every((style) => !style.systemPrompt.endsWith("\n"))).toBe(true);
  });
});

describe("deleting", () => {
  it("refuses the last style and moves the active one when it goes", () => {
    expect(deleteStyle({ styles: [own("a")], activeStyleId: "a" }, "a")).toEqual({
      ok: false,
      error: "Cannot delete the last remaining style",
    });
    expect(deleteStyle({ styles: [own("a"), own("b")], activeStyleId: "a" }, "a")).toEqual({
      ok: true,
      value: { styles: [own("b")], activeStyleId: "b" },
    });
  });
  it("refuses to delete every style and keeps the active one when it remains", () => {
    const list = { styles: [own("a"), own("b"), own("c")], activeStyleId: "c" };
    expect(deleteStyles(list, new Set(["a", "b", "c"])).ok).toBe(false);
    expect(deleteStyles(list, new Set(["x"]))).toEqual({ ok: true, value: { ...list, count: 0 } });
    expect(deleteStyles(list, new Set(["a", "b"]))).toEqual({
      ok: true,
      value: { styles: [own("c")], activeStyleId: "c", count: 2 },
    });
    expect(deleteStyles(list, new Set(["c"]))).toMatchObject({ value: { activeStyleId: "a", count: 1 } });
  });
});

describe("import and export", () => {
  it("exports the selection in list order, or everything, with two-space indentation", () => {
    const styles = [own("a"), own("b"), own("c")];
    expect(JSON.parse(exportStyles(styles, new Set(["c", "a"])))).toEqual({ version: 1, summaryStyles: [own("a"), own("c")] });
    expect(JSON.parse(exportStyles(styles))).toEqual({ version: 1, summaryStyles: styles });
    expect(exportStyles([own("a")])).toContain('\n  "summaryStyles": [\n    {');
  });

  const file = (summaryStyles: unknown) => JSON.stringify({ version: 1, summaryStyles });
  const cases: Array<[string, string, unknown]> = [
    ["not JSON", "{oops", "error"],
    ["styles not an array", file({}), "Invalid import file: summaryStyles must be an array"],
    ["one valid and one invalid element", file([own("x"), { id: "y", name: "Y" }]), "Invalid style in import file"],
    ["no element", file([]), "No valid styles found in import file"],
  ];
  for (const [name, text, expected] of cases) {
    it(`refuses ${name}`, () => {
      const outcome = importStyles([own("a")], text, counter());
      expect(outcome.ok).toBe(false);
      if (!outcome.ok && expected !== "error") expect(outcome.error).toBe(expected);
    });
  }

  it("gives a clashing id a new one and keeps the others, so that every id is there once", () => {
    const list = [...shipped(), own("a")];
    const outcome = importStyles(
      list,
      file([{ ...own("consult"), extra: 1 }, own("abc"), own("dup"), own("dup"), own("consult")]),
      counter(),
    );
    expect(outcome).toEqual({
      ok: true,
      value: [{ ...own("consult"), extra: 1, id: "new-1" }, own("abc"), own("dup"), { ...own("dup"), id: "new-2" }, { ...own("consult"), id: "new-3" }],
    });
  });
});

describe("restoring the shipped styles", () => {
  it("counts the renamed and the deleted, puts the five first and own styles after", () => {
    const list = shipped()
      .filter((style) => style.id !== "actions")
      .map((style) => (style.id === "minutes" ? { ...style, name: "Minutes!" } : style));
    list.splice(1, 0, own("mine"));
    const restored = restoreStyles({ styles: list, activeStyleId: "mine" });
    expect(restored.count).toBe(2);
    expect(ids(restored.styles)).toEqual(["consult", "swoep", "minutes", "actions", "dictation", "mine"]);
    expect(restored.styles[2]!.name).toBe("Meeting minutes");
    expect(restored.activeStyleId).toBe("mine");
  });
  it("changes nothing when the shipped styles are as they shipped, even between own styles", () => {
    const list = shipped();
    list.splice(2, 0, own("mine"));
    const restored = restoreStyles({ styles: list, activeStyleId: "zzz" });
    expect(restored).toEqual({ styles: list, activeStyleId: "zzz", count: 0 });
  });
});

it("adds a style at the end with only the four keys, and previews 60 characters plus an ellipsis", () => {
  expect(addStyle([own("a")], { name: "N", systemPrompt: "s", userPrompt: "u" }, "id-1")).toEqual([
    own("a"),
    { id: "id-1", name: "N", systemPrompt: "s", userPrompt: "u" },
  ]);
  expect(promptPreview("x".repeat(70))).toBe(`${"x".repeat(60)}…`);
  expect(promptPreview("short")).toBe("short…");
});

describe("repeated ids", () => {
  it("are repaired: the first style keeps its id, every later one gets a fresh id", () => {
    const stored = [own("a"), own("b"), { ...own("a"), name: "Second a" }, own("b"), own("a")];
    expect(repairStyleIds(stored, counter())).toEqual({
      styles: [own("a"), own("b"), { ...own("a"), name: "Second a", id: "new-1" }, { ...own("b"), id: "new-2" }, { ...own("a"), id: "new-3" }],
      repaired: 3,
    });
    const unique = [own("a"), own("b")];
    expect(repairStyleIds(unique, counter())).toEqual({ styles: unique, repaired: 0 });
  });

  it("never make edit or delete act on more than one row", () => {
    const twins = [own("a"), { ...own("a"), name: "Twin" }];
    expect(updateStyle(twins, { ...own("a"), name: "Edited" }).map((style) => style.name)).toEqual(["Edited", "Twin"]);
    expect(deleteStyle({ styles: twins, activeStyleId: "a" }, "a")).toEqual({
      ok: true,
      value: { styles: [{ ...own("a"), name: "Twin" }], activeStyleId: "a" },
    });
  });
});
