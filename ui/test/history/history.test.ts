import { webcrypto } from "node:crypto";
import { describe, expect, it } from "vitest";
import { historyDateText, historyId, originLook, reportPreview } from "../../src/history/history";
import { newUuid } from "../../src/shared/uuid";

describe("history entries", () => {
  it("have ids of fourteen local digits, an underscore and a UUID", () => {
    // Node 18 has no global crypto; the web view does.
    const uuid = newUuid((bytes) => webcrypto.getRandomValues(bytes));
    expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(historyId(new Date(2026, 11, 14, 14, 5, 9), uuid)).toBe(`20261214140509_${uuid}`);
  });

  const previews: Array<[string, string, string]> = [
    ["80 characters whole", "a".repeat(80), "a".repeat(80)],
    ["81 characters as 80 and an ellipsis", "b".repeat(81), `${"b".repeat(80)}…`],
    ["emoji counted as one character each", "😀".repeat(81), `${"😀".repeat(80)}…`],
  ];
  for (const [name, report, expected] of previews) {
    it(`previews ${name}`, () => expect(reportPreview(report)).toBe(expected));
  }

  const origins: Array<[string, string, string]> = [
    ["mic", "Microphone", "mic"],
    ["meeting", "Meeting", "video"],
    ["upload", "Upload", "upload"],
    ["typed", "Typed", "cursor"],
    ["dictation", "dictation", "mic"],
    ["toString", "toString", "mic"],
  ];
  for (const [origin, label, icon] of origins) {
    it(`labels the origin ${origin}`, () => expect(originLook(origin)).toEqual({ label, icon }));
  }

  it("shows the date and a 12-hour time in the given zone", () => {
    expect(historyDateText("2026-12-14T13:05:09.000Z", "Europe/Amsterdam")).toBe("Dec 14 · 02:05 PM");
    expect(historyDateText("2026-01-02T00:30:00.000Z", "UTC")).toBe("Jan 2 · 12:30 AM");
  });
});
