import { describe, expect, it, vi } from "vitest";
import { useStandInBridge } from "../standInBridge";

// The configuration store, and the style changes made through it, against a stand-in bridge.
const bridge = useStandInBridge();

const style = { id: "a", name: "A", systemPrompt: "s", userPrompt: "u" };

describe("the configuration store", () => {
  it("saves the default document on a first start", async () => {
    bridge.answers.load_app_config = () => null;
    bridge.answers.save_app_config = () => null;
    const { config } = bridge.stores();
    await config.load();
    expect(config.state.get().loaded).toBe(true);
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config", "save_app_config"]);
    expect(JSON.parse(bridge.calls[1]![1].configData as string).activeStyleId).toBe("consult");
  });

  it("takes the document from a load_app_config call made before the store, without asking again", async () => {
    const { config } = bridge.stores();
    await config.load(Promise.resolve(JSON.stringify({ language: "en", summaryStyles: [style] })));
    expect(config.state.get()).toMatchObject({ loaded: true, error: "", document: { language: "en", summaryStyles: [style] } });
    expect(bridge.calls).toEqual([]);
  });

  it("keeps the current document when a save fails, so controls snap back", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ language: "nl", summaryStyles: [style] });
    bridge.answers.save_app_config = () => {
      throw { type: "FileWriteError", message: "disk full" };
    };
    const { config } = bridge.stores();
    await config.load();
    expect(await config.change({ language: "en" })).toBe(false);
    expect(config.state.get().document.language).toBe("nl");
    expect(config.state.get().error).toBe("disk full");
  });

  it("copies an invalid stored document aside once, before the first change replaces it", async () => {
    const stored = '{"summaryStyles":[]}';
    bridge.answers.load_app_config = () => stored;
    bridge.answers.app_data_dir = () => "/data/app";
    bridge.answers.write_text_file = () => null;
    bridge.answers.save_app_config = () => null;
    const { config, toasts } = bridge.stores();
    await config.load();
    expect(config.state.get()).toMatchObject({ loaded: true, error: "Invalid summaryStyles in config" });
    expect(config.state.get().document.summaryStyles).toHaveLength(5);
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config"]);
    await config.change({ language: "en" });
    await config.change({ language: "" });
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config", "app_data_dir", "write_text_file", "save_app_config", "save_app_config"]);
    const [, backup] = bridge.calls[2]!;
    expect(backup.path).toMatch(/^\/data\/app\/config\.invalid-\d{8}-\d{6}\.json$/);
    expect(backup.content).toBe(stored);
    expect(toasts.list.get()).toEqual([expect.objectContaining({ type: "warning", message: expect.stringContaining(backup.path as string) })]);
  });

  it("does not replace an invalid stored document it could not copy", async () => {
    bridge.answers.load_app_config = () => "not json";
    bridge.answers.app_data_dir = () => "/data/app";
    bridge.answers.write_text_file = () => {
      throw "read-only";
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { config } = bridge.stores();
    await config.load();
    expect(await config.change({ language: "en" })).toBe(false);
    expect(bridge.calls.some(([name]) => name === "save_app_config")).toBe(false);
  });

  it("saves the chosen microphone at once, after the stored keys, and the default as the empty string", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ language: "en", summaryStyles: [style], maxFileSizeMb: 10 });
    bridge.answers.save_app_config = () => null;
    const { config } = bridge.stores();
    await config.load();
    expect(await config.change({ microphoneSource: "alsa_input.usb-headset" })).toBe(true);
    expect(await config.change({ microphoneSource: "" })).toBe(true);
    const saved = bridge.calls.filter(([name]) => name === "save_app_config").map(([, args]) => args.configData);
    expect(saved).toEqual([
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":"alsa_input.usb-headset"}`,
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":""}`,
    ]);
    expect(config.state.get().document.microphoneSource).toBe("");
  });
});

describe("configuration changes made one after another", () => {
  /** A save that settles only when the test says so, in the order the saves were made. */
  function heldSaves() {
    const held: Array<() => void> = [];
    bridge.answers.save_app_config = () => new Promise<null>((resolve) => held.push(() => resolve(null)));
    return async () => {
      await vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
      held.shift()!();
    };
  }

  it("builds each change on the last saved document, so none is lost", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ language: "nl", summaryStyles: [style], activeStyleId: "a" });
    const { config } = bridge.stores();
    await config.load();
    const release = heldSaves();
    const first = config.change({ language: "en" });
    const second = config.change({ activeStyleId: "b" });
    await release();
    await release();
    expect([await first, await second]).toEqual([true, true]);
    expect(config.state.get().document).toMatchObject({ language: "en", activeStyleId: "b" });
    expect(JSON.parse(bridge.argsOf("save_app_config").at(-1)!.configData as string)).toMatchObject({ language: "en", activeStyleId: "b" });
  });

  it("keeps both of two styles added at once, and a failed save does not stop the next", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ summaryStyles: [style] });
    const { config, styles } = bridge.stores();
    await config.load();
    let saves = 0;
    bridge.answers.save_app_config = () => {
      saves += 1;
      if (saves === 2) throw { type: "FileWriteError", message: "disk full" };
      return null;
    };
    const fields = (name: string) => ({ name, systemPrompt: "s", userPrompt: "u" });
    const outcomes = await Promise.all([styles.saveStyle(null, fields("One")), styles.saveStyle(null, fields("Lost")), styles.saveStyle(null, fields("Two"))]);
    expect(outcomes).toEqual([true, false, true]);
    expect(config.state.get().document.summaryStyles.map((s) => s.name)).toEqual(["A", "One", "Two"]);
  });

  it("deletes one of two styles that arrived with the same id, and the other stays", async () => {
    const twin = { ...style, name: "Twin" };
    bridge.answers.load_app_config = () => JSON.stringify({ summaryStyles: [style, twin], activeStyleId: "a" });
    bridge.answers.save_app_config = () => null;
    const { config, styles } = bridge.stores();
    await config.load();
    const [first, second] = config.state.get().document.summaryStyles;
    expect(first).toEqual(style);
    expect(second!.id).not.toBe("a");
    expect(bridge.names()).toEqual(["load_app_config", "save_app_config"]);
    expect(JSON.parse(bridge.argsOf("save_app_config")[0]!.configData as string).summaryStyles[1].id).toBe(second!.id);
    expect(await styles.removeStyle("a")).toBe("deleted");
    expect(config.state.get().document.summaryStyles).toEqual([second]);
    expect(config.state.get().document.activeStyleId).toBe(second!.id);
  });
});

describe("a stored configuration the core cannot read", () => {
  it("is put aside by the core at the first change, and the page says where", async () => {
    bridge.answers.load_app_config = () => {
      throw {
        type: "FileReadError",
        message: "Failed to read config.json: did not contain valid UTF-8. Please check file permissions or restore from backup.",
      };
    };
    bridge.answers.app_data_dir = () => "/data/app";
    bridge.answers.save_app_config = () => null;
    const { config, toasts } = bridge.stores();
    await config.load();
    expect(await config.change({ language: "en" })).toBe(true);
    expect(await config.change({ language: "" })).toBe(true);
    expect(toasts.list.get()).toEqual([
      {
        id: "toast-1",
        type: "warning",
        message: "Your previous settings could not be read and were replaced by the defaults. The unreadable file was kept in /data/app",
      },
    ]);
  });
});
