import { describe, expect, it } from "vitest";
import { errorText } from "../../src/shared/errorText";

describe("errorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const cases: Array<[string, unknown, string]> = [
    ["a rejection text as it is", "command foo not found", "command foo not found"],
    ["a TaliroError by its message", { message: "Invalid history entry ID format", type: "ValidationError" }, "Invalid history entry ID format"],
    [
      "an ApiError by its inner message",
      { message: { message: "quota", provider: "cloud", status: 402 }, type: "ApiError" },
      "quota",
    ],
    ["an exception by its message", new Error("boom"), "boom"],
    ["an object without a message as JSON", { code: 7 }, '{"code":7}'],
    ["an object whose message object has no text as JSON", { message: { path: 1 } }, '{"message":{"path":1}}'],
    ["a number as JSON", 42, "42"],
    ["undefined as the fixed text", undefined, "[unknown error]"],
    ["a cyclic object as the fixed text", cyclic, "[unknown error]"],
  ];
  for (const [name, input, expected] of cases) {
    it(name, () => expect(errorText(input)).toBe(expected));
  }
});
