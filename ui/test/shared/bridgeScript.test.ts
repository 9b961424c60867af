import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";

// The script the window installs into its page, run here against a stand-in for WebKit's channel.
const source = readFileSync(fileURLToPath(new URL("../../../src/app/window/bridge.js", import.meta.url)), "utf8");

interface Bridge {
  invoke(name: string, args?: unknown): Promise<unknown>;
  service(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

function install(answer: (message: { kind: string; name: string; args: unknown }) => Promise<string>) {
  const sent: Array<{ kind: string; name: string; args: unknown }> = [];
  const page: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        taliro: {
          postMessage: (text: string) => {
            const message = JSON.parse(text);
            sent.push(message);
            return answer(message);
          },
        },
      },
    },
  };
  new Function("window", source)(page);
  return {
    bridge: page.__TALIRO__ as Bridge,
    deliver: page.__TALIRO_DELIVER__ as (event: string, payload: string) => void,
    sent,
  };
}

describe("the bridge script", () => {
  it("sends the kind, name and arguments as JSON text", async () => {
    const { bridge, sent } = install(async () => '{"ok":null}');
    await bridge.invoke("list_history");
    await bridge.service("ask", { message: "Sure?", title: "Delete style" });
    expect(sent).toEqual([
      { kind: "invoke", name: "list_history", args: {} },
      { kind: "service", name: "ask", args: { message: "Sure?", title: "Delete style" } },
    ]);
  });

  it("resolves with the result, rejects with the error object or the rejection text", async () => {
    const answers: Record<string, string> = {
      list_history: '{"ok":[]}',
      delete_history_entry: '{"error":{"message":"Invalid history entry ID format","type":"ValidationError"}}',
      nope: '{"rejected":"command nope not found"}',
    };
    const { bridge } = install(async ({ name }) => answers[name]!);
    await expect(bridge.invoke("list_history")).resolves.toEqual([]);
    await expect(bridge.invoke("delete_history_entry", { id: "a/b" })).rejects.toEqual({
      message: "Invalid history entry ID format",
      type: "ValidationError",
    });
    await expect(bridge.invoke("nope")).rejects.toBe("command nope not found");
  });

  it("turns a failed channel and unsendable arguments into rejection texts", async () => {
    const { bridge } = install(async () => {
      throw new Error("page is going away");
    });
    await expect(bridge.invoke("list_history")).rejects.toBe("page is going away");
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(bridge.invoke("save_app_config", cyclic)).rejects.toMatch(/^The arguments of save_app_config cannot be sent/);
  });

  it("delivers events to current listeners only, and survives a failing listener", () => {
    const { bridge, deliver } = install(async () => '{"ok":null}');
    const first = vi.fn();
    const second = vi.fn(() => {
      throw new Error("listener bug");
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const stopFirst = bridge.listen("cloud-ready", first);
    bridge.listen("cloud-ready", second);
    deliver("cloud-ready", '{"endpoint":"x"}');
    stopFirst();
    deliver("cloud-ready", "null");
    deliver("cloud-error", '"ignored"');
    expect(first.mock.calls).toEqual([[{ endpoint: "x" }]]);
    expect(second.mock.calls).toEqual([[{ endpoint: "x" }], [null]]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
