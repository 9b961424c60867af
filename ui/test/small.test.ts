import { describe, expect, it, vi } from "vitest";
import { counterText, wordCount } from "../src/logic/counts";
import { summaryFileName } from "../src/logic/files";
import { createLogger } from "../src/logic/logger";
import { timeAgo } from "../src/logic/relativeTime";
import { toastLifetimeMs } from "../src/logic/toasts";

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

describe("how long ago", () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const minutes = (m: number) => now - m * 60_000;
  const cases: Array<[number | null, string]> = [
    [null, "earlier"],
    [0, "earlier"],
    [minutes(1), "just now"],
    [minutes(5), "5 minutes ago"],
    [minutes(60), "an hour ago"],
    [minutes(90), "2 hours ago"],
    [minutes(30 * 60), "yesterday"],
    [minutes(72 * 60), "3 days ago"],
  ];
  for (const [at, expected] of cases) it(expected, () => expect(timeAgo(at, now)).toBe(expected));
});

it("suggests the summary file name from local time", () => {
  expect(summaryFileName(new Date(2026, 0, 5, 7, 3))).toBe("summary_2026-01-05_07-03.md");
});

it("keeps toasts 3, 5 or 6 seconds by kind", () => {
  expect(["success", "info", "warning", "error"].map((type) => toastLifetimeMs(type as never))).toEqual([3000, 3000, 5000, 6000]);
});

it("writes warn and above to the console only", () => {
  const sink = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const log = createLogger(sink);
  log.debug("d");
  log.info("i");
  log.warn("[cloud] refresh failed:", "x");
  log.error("e");
  expect([sink.debug, sink.info, sink.warn, sink.error].map((fn) => fn.mock.calls.length)).toEqual([0, 0, 1, 1]);
});
