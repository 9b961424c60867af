import { describe, expect, it } from "vitest";
import { cleanReport, composeUserPrompt, reportSoFar } from "../../src/session/prompts";

describe("composeUserPrompt", () => {
  const cases: Array<[string, string, string, string]> = [
    ["appends the transcript without a placeholder", "Summarise.", "hello", "Summarise.\n\nTranscription:\nhello"],
    ["fills a spaced placeholder in mid-sentence", "Read {{ transcription }} and report.", "T", "Read T and report."],
    ["fills a placeholder without spaces", "A{{transcription}}B", "x", "AxB"],
    ["treats a capital T as no placeholder", "Read {{Transcription}}.", "x", "Read {{Transcription}}.\n\nTranscription:\nx"],
    ["fills two placeholders", "{{transcription}} / {{ transcription }}", "t", "t / t"],
    ["inserts $& and $1 unchanged", "<{{transcription}}>", "cost $& $1 $$", "<cost $& $1 $$>"],
    ["keeps the transcript untrimmed", "{{transcription}}", "  a  ", "  a  "],
  ];
  for (const [name, prompt, transcript, expected] of cases) {
    it(name, () => expect(composeUserPrompt(prompt, transcript)).toBe(expected));
  }
  it("gives the same answer twice in a row (no regex state left behind)", () => {
    expect(composeUserPrompt("{{transcription}}", "a")).toBe(composeUserPrompt("{{transcription}}", "a"));
  });
});

describe("cleanReport", () => {
  const cases: Array<[string, string, string]> = [
    ["a thinking block then text", "<thinking>plan\nmore</thinking>\n\nThe report.", "The report."],
    ["a think block in capitals", "<THINK>x</THINK>Report", "Report"],
    ["mixed case names across lines", "<Thinking>\na\n</thinking> done ", "done"],
    ["think closed by thinking stays", "<think>a</thinking> b", "<think>a</thinking> b"],
    ["an unmatched opening tag stays", "<thinking> never closed", "<thinking> never closed"],
    ["the nearest closing tag ends a block", "<think>a</think>keep</think>", "keep</think>"],
    ["two blocks", "<think>1</think>A<thinking>2</thinking>B", "AB"],
  ];
  for (const [name, answer, expected] of cases) {
    it(name, () => expect(cleanReport(answer)).toBe(expected));
  }
});

describe("reportSoFar", () => {
  const cases: Array<[string, string, string]> = [
    ["words as they come, a trailing space kept for the next", "The meeting ", "The meeting "],
    ["a block still open hides what follows its tag", "<think>weighing the", ""],
    ["a block still open after text", "Intro <thinking>hm", "Intro "],
    ["a closed block goes", "<think>plan</think>\n\nThe", "The"],
    ["a closed block and an open one", "<think>1</think>A<think>2", "A"],
  ];
  for (const [name, text, expected] of cases) {
    it(name, () => expect(reportSoFar(text)).toBe(expected));
  }
});
