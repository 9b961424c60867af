import { describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../../src/api/catalogue.generated";
import { defaultConfig, withChanges, type ConfigDocument } from "../../src/settings/config";
import { modelSettingsArgs, modelsConfig, withModelChoice } from "../../src/settings/models";
import { useStandInBridge } from "../standInBridge";

const builtIn: CommandArgs<"apply_model_settings"> = { transcriptionBaseUrl: null, transcriptionModel: null, summaryBaseUrl: null, summaryModel: null };

describe("the models of the configuration document", () => {
  const cases: Array<{ name: string; models: unknown; args: CommandArgs<"apply_model_settings"> }> = [
    { name: "a document from before Models", models: undefined, args: builtIn },
    { name: "models that are not an object", models: "ollama", args: builtIn },
    {
      name: "a server chosen for each, with models",
      models: {
        transcription: { useServer: true, baseUrl: " http://127.0.0.1:8000/v1 ", model: "whisper-large-v3" },
        summaries: { useServer: true, baseUrl: "http://localhost:11434/v1", model: "llama3.1:8b" },
      },
      args: {
        transcriptionBaseUrl: "http://127.0.0.1:8000/v1",
        transcriptionModel: "whisper-large-v3",
        summaryBaseUrl: "http://localhost:11434/v1",
        summaryModel: "llama3.1:8b",
      },
    },
    {
      name: "a server given up keeps its address in the document but is not used",
      models: { summaries: { useServer: false, baseUrl: "http://localhost:11434/v1", model: "llama3" } },
      args: builtIn,
    },
    {
      // Chosen a moment ago, its address not typed yet: no error before the user could type one.
      name: "a server chosen whose address is still to be typed",
      models: { transcription: { useServer: true, baseUrl: " ", model: "whisper-1" } },
      args: builtIn,
    },
  ];
  for (const c of cases) {
    it(`hands the core ${c.name}`, () => {
      const document: ConfigDocument = c.models === undefined ? defaultConfig() : withChanges(defaultConfig(), { models: c.models });
      expect(modelSettingsArgs(document)).toEqual(c.args);
    });
  }

  it("changes one group and keeps the other", () => {
    let document = withChanges(defaultConfig(), withModelChoice(defaultConfig(), "summaries", { useServer: true, baseUrl: "http://a/v1" }));
    document = withChanges(document, withModelChoice(document, "transcription", { model: "whisper-1" }));
    expect(modelsConfig(document)).toEqual({
      transcription: { useServer: false, baseUrl: "", model: "whisper-1" },
      summaries: { useServer: true, baseUrl: "http://a/v1", model: "" },
    });
  });
});

describe("the models store", () => {
  const bridge = useStandInBridge();

  it("hands the settings over once loaded and again when Models changes, and says why the core refused", async () => {
    bridge.answers.load_app_config = () => null;
    bridge.answers.save_app_config = () => null;
    const refusals: unknown[] = [];
    bridge.answers.apply_model_settings = (args) => {
      refusals.push(args);
      if (args["summaryBaseUrl"] === "ftp://x") throw { type: "ValidationError", message: "The summaries server's address must begin with http:// or https://" };
      return true;
    };
    const { config, toasts, models } = bridge.stores();
    await config.load();
    await expect.poll(() => models.available.get()).toBe(true);
    await config.change(withModelChoice(config.state.get().document, "summaries", { useServer: true, baseUrl: "ftp://x" }));
    await expect.poll(() => refusals.length).toBe(2);
    expect(refusals[0]).toEqual(builtIn);
    await expect.poll(() => toasts.list.get().map((toast) => toast.message)).toEqual(["The summaries server's address must begin with http:// or https://"]);
    expect(models.available.get()).toBe(true);
  });

  it("is offered only with the application's own service: a remote cloud is handed nothing after its first answer", async () => {
    bridge.answers.load_app_config = () => null;
    bridge.answers.save_app_config = () => null;
    bridge.answers.apply_model_settings = () => false;
    const { config, models } = bridge.stores();
    expect(models.available.get()).toBe(false);
    await config.load();
    await expect.poll(() => bridge.argsOf("apply_model_settings")).toEqual([builtIn]);
    await config.change(withModelChoice(config.state.get().document, "summaries", { useServer: true, baseUrl: "http://a/v1" }));
    await vi.runAllTimersAsync();
    expect(bridge.argsOf("apply_model_settings")).toEqual([builtIn]);
    expect(models.available.get()).toBe(false);
  });

  it("a refused first hand-over still offers Models, to mend what was refused", async () => {
    bridge.answers.load_app_config = () => JSON.stringify(withChanges(defaultConfig(), { models: { transcription: { useServer: true, baseUrl: "ftp://x", model: "" } } }));
    bridge.answers.apply_model_settings = () => {
      throw { type: "ValidationError", message: "The transcription server's address must begin with http:// or https://" };
    };
    const { config, models } = bridge.stores();
    await config.load();
    await expect.poll(() => models.available.get()).toBe(true);
  });

  it("answers the Test button's failure in words, and stores or clears a key", async () => {
    bridge.answers.test_model_server = () => {
      throw { type: "ValidationError", message: "bad address" };
    };
    bridge.answers.store_model_key = () => null;
    const { models } = bridge.stores();
    expect(await models.test("transcription", " http://a/v1 ", "")).toEqual({ outcome: "failed", message: "bad address", models: [] });
    expect(bridge.calls.find(([name]) => name === "test_model_server")?.[1]).toEqual({ group: "transcription", baseUrl: "http://a/v1", model: null });
    expect(await models.storeKey("summaries", "sk-1")).toBe("The key is kept in your keyring.");
    expect(await models.storeKey("summaries", "")).toBe("No key is kept.");
    expect(bridge.calls.filter(([name]) => name === "store_model_key").map(([, args]) => args)).toEqual([
      { group: "summaries", key: "sk-1" },
      { group: "summaries", key: null },
    ]);
  });
});
