import { describe, expect, it } from "vitest";
import { onDemand } from "../../src/shared/onDemand";

// A fetch whose answers the test gives one by one, counting how often it was asked.
function scriptedFetch(answers: Array<() => Promise<string>>) {
  const asked = { count: 0 };
  const fetch = () => answers[asked.count++]!();
  return { asked, fetch };
}

describe("onDemand", () => {
  it("fetches once however often and however soon it is asked", async () => {
    const { asked, fetch } = scriptedFetch([() => Promise.resolve("dialog")]);
    const view = onDemand(fetch);
    expect(view.current()).toBeUndefined();
    const [first, second] = await Promise.all([view.load(), view.load()]);
    expect([first, second, await view.load(), view.current()]).toEqual(["dialog", "dialog", "dialog", "dialog"]);
    expect(asked.count).toBe(1);
  });

  it("tries again at the next demand after a failed fetch, and keeps nothing from the failure", async () => {
    const { asked, fetch } = scriptedFetch([() => Promise.reject(new Error("chunk missing")), () => Promise.resolve("dialog")]);
    const view = onDemand(fetch);
    await expect(view.load()).rejects.toThrow("chunk missing");
    expect(view.current()).toBeUndefined();
    expect(await view.load()).toBe("dialog");
    expect(asked.count).toBe(2);
  });
});
