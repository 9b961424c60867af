import { describe, expect, it } from "vitest";
import { activeStyle, defaultConfig, invalidConfigBackupName, parseConfig, serializeConfig, withChanges } from "../../src/settings/config";
import { shippedStyles } from "../../src/settings/styles";

describe("the configuration document", () => {
  it("is written by default as compact JSON in its key order", () => {
    const text = serializeConfig(defaultConfig());
    expect(text.startsWith('{"version":1,"language":"nl","summaryStyles":[{"id":"consult",')).toBe(true);
    expect(text.endsWith('],"activeStyleId":"consult","maxFileSizeMb":24}')).toBe(true);
    expect(text).not.toContain("\n  ");
  });

  const style = { id: "a", name: "A", systemPrompt: "s", userPrompt: "u" };
  const invalid: Array<[string, string]> = [
    ["an empty style list", JSON.stringify({ summaryStyles: [] })],
    ["a style without userPrompt", JSON.stringify({ summaryStyles: [{ id: "a", name: "A", systemPrompt: "s" }] })],
    ["no style list", JSON.stringify({ language: "en" })],
    ["a JSON array", "[]"],
    ["null", "null"],
  ];
  for (const [name, text] of invalid) {
    it(`refuses ${name}`, () => expect(() => parseConfig(text)).toThrow("Invalid summaryStyles in config"));
  }
  it("refuses text that is not JSON with the parser's message", () => expect(() => parseConfig("{")).toThrow(SyntaxError));

  it("takes a valid document as it is, unknown keys and all", () => {
    const text = JSON.stringify({ zeta: 1, summaryStyles: [{ ...style, extra: true }], activeStyleId: "none" });
    const document = parseConfig(text);
    expect(serializeConfig(document)).toBe(text);
    expect(activeStyle(document).id).toBe("a");
  });

  it("keeps the key order on change and appends new keys", () => {
    const document = parseConfig(JSON.stringify({ activeStyleId: "a", summaryStyles: [style], maxFileSizeMb: 10 }));
    expect(Object.keys(withChanges(document, { language: "", activeStyleId: "b" }))).toEqual([
      "activeStyleId",
      "summaryStyles",
      "maxFileSizeMb",
      "language",
    ]);
  });

  it("finds the active style, or the first when the id names none", () => {
    expect(activeStyle({ ...defaultConfig(), activeStyleId: "minutes" }).id).toBe("minutes");
    expect(activeStyle({ ...defaultConfig(), activeStyleId: 7 })).toEqual(shippedStyles[0]);
  });

  it("names the backup of an invalid document after local time", () => {
    expect(invalidConfigBackupName(new Date(2026, 11, 4, 9, 5, 3))).toBe("config.invalid-20261204-090503.json");
  });
});
