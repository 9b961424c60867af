import { describe, expect, it } from "vitest";
import { counterText, wordCount } from "../../src/session/counts";
import { reportFileName } from "../../src/session/files";

describe("the transcript counter", () => {
  const cases: Array<[string, string, string]> = [
    ["blank text", "  ", "0 words · 2 characters"],
    ["runs of white space", " one\t two\n\nthree ", "3 words · 17 characters"],
    ["digit grouping", "w ".repeat(1200), "1,200 words · 2,400 characters"],
    ["UTF-16 code units", "😀", "1 words · 2 characters"],
  ];
  for (const [name, text, expected] of cases) it(name, () => expect(counterText(text, "en-US")).toBe(expected));
  it("counts no words in empty text", () => expect(wordCount("")).toBe(0));
});

it("suggests the summary file name from local time", () => {
  expect(reportFileName(new Date(2026, 0, 5, 7, 3))).toBe("summary_2026-01-05_07-03.md");
});
