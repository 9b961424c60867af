import { describe, expect, it } from "vitest";
import { ignoredCallApps, offerToRecordCalls, recordCallsFromAnyApp, type ConfigDocument } from "../../src/settings/config";

// The call settings as read from a stored document, whatever it holds.
describe("the call settings", () => {
  const document = (fields: Record<string, unknown>): ConfigDocument => ({ summaryStyles: [], ...fields });
  const cases: Array<[string, Record<string, unknown>, boolean, boolean, string[]]> = [
    ["a document without them", {}, true, false, []],
    ["each turned the other way", { offerToRecordCalls: false, recordCallsFromAnyApp: true, ignoredCallApps: ["zoom"] }, false, true, ["zoom"]],
    ["values of the wrong type", { offerToRecordCalls: "no", recordCallsFromAnyApp: 1, ignoredCallApps: "zoom" }, true, false, []],
    ["an ignore list holding more than texts", { ignoredCallApps: ["zoom", 3, null, "slack"] }, true, false, ["zoom", "slack"]],
  ];
  for (const [name, fields, offer, any, ignored] of cases) {
    it(`read ${name}`, () => {
      expect(offerToRecordCalls(document(fields))).toBe(offer);
      expect(recordCallsFromAnyApp(document(fields))).toBe(any);
      expect(ignoredCallApps(document(fields))).toEqual(ignored);
    });
  }
});
