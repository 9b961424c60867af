import { describe, expect, it, vi } from "vitest";
import { handOverToCore } from "../../src/settings/handOver";
import { useStandInBridge } from "../standInBridge";

// Settings handed to the core: after the document loads, on every change of their part, in order.
const bridge = useStandInBridge();

async function loadedConfig() {
  bridge.answers.load_app_config = () => JSON.stringify({ language: "nl", summaryStyles: [{ id: "a", name: "A", systemPrompt: "s", userPrompt: "u" }] });
  bridge.answers.save_app_config = () => null;
  const { config } = bridge.stores();
  return config;
}

function recorder(answer: (language: unknown) => Promise<unknown> = async () => null) {
  const sent: unknown[] = [];
  const failures: string[] = [];
  return {
    sent,
    failures,
    handOver: {
      pick: (document: { language?: unknown }) => document.language,
      send: (language: unknown) => {
        sent.push(language);
        return answer(language);
      },
      failed: (message: string) => failures.push(message),
    },
  };
}

describe("handing settings to the core", () => {
  it("waits for the document, then sends each change of its part once and in order", async () => {
    const config = await loadedConfig();
    const { sent, handOver } = recorder();
    handOverToCore(config, handOver);
    expect(sent).toEqual([]);
    await config.load();
    await config.change({ activeStyleId: "a" });
    await config.change({ language: "en" });
    await config.change({ language: "" });
    expect(sent).toEqual(["nl", "en", ""]);
  });

  it("says why a change was refused and sends the same settings again on the next change", async () => {
    const config = await loadedConfig();
    let refuse = true;
    const { sent, failures, handOver } = recorder(async () => {
      if (refuse) throw { type: "InvalidArgument", message: "not an http or https address" };
    });
    handOverToCore(config, handOver);
    await config.load();
    await vi.waitFor(() => expect(failures).toEqual(["not an http or https address"]));
    refuse = false;
    await config.change({ activeStyleId: "a" });
    expect(sent).toEqual(["nl", "nl"]);
  });

  it("stops sending once let go", async () => {
    const config = await loadedConfig();
    const { sent, handOver } = recorder();
    const stop = handOverToCore(config, handOver);
    stop();
    await config.load();
    expect(sent).toEqual([]);
  });
});
