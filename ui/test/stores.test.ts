import { describe, expect, it, vi } from "vitest";
import { useStandInBridge } from "./standInBridge";

// The stores against a stand-in bridge.
const bridge = useStandInBridge();

const style = { id: "a", name: "A", systemPrompt: "s", userPrompt: "u" };

describe("the configuration store", () => {
  it("saves the default document on a first start", async () => {
    bridge.answers.load_app_config = () => null;
    bridge.answers.save_app_config = () => null;
    const { config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(config.get().loaded).toBe(true);
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config", "save_app_config"]);
    expect(JSON.parse(bridge.calls[1]![1].configData as string).activeStyleId).toBe("consult");
  });

  it("keeps the current document when a save fails, so controls snap back", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ language: "nl", summaryStyles: [style] });
    bridge.answers.save_app_config = () => {
      throw { type: "FileWriteError", message: "disk full" };
    };
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(await changeConfig({ language: "en" })).toBe(false);
    expect(config.get().document.language).toBe("nl");
    expect(config.get().error).toBe("disk full");
  });

  it("copies an invalid stored document aside once, before the first change replaces it", async () => {
    const stored = '{"summaryStyles":[]}';
    bridge.answers.load_app_config = () => stored;
    bridge.answers.app_data_dir = () => "/data/app";
    bridge.answers.write_text_file = () => null;
    bridge.answers.save_app_config = () => null;
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    const { toasts } = await import("../src/stores/toasts");
    await loadConfig();
    expect(config.get()).toMatchObject({ loaded: true, error: "Invalid summaryStyles in config" });
    expect(config.get().document.summaryStyles).toHaveLength(5);
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config"]);
    await changeConfig({ language: "en" });
    await changeConfig({ language: "" });
    expect(bridge.calls.map(([name]) => name)).toEqual(["load_app_config", "app_data_dir", "write_text_file", "save_app_config", "save_app_config"]);
    const [, backup] = bridge.calls[2]!;
    expect(backup.path).toMatch(/^\/data\/app\/config\.invalid-\d{8}-\d{6}\.json$/);
    expect(backup.content).toBe(stored);
    expect(toasts.get()).toEqual([expect.objectContaining({ type: "warning", message: expect.stringContaining(backup.path as string) })]);
  });

  it("does not replace an invalid stored document it could not copy", async () => {
    bridge.answers.load_app_config = () => "not json";
    bridge.answers.app_data_dir = () => "/data/app";
    bridge.answers.write_text_file = () => {
      throw "read-only";
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { changeConfig, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(await changeConfig({ language: "en" })).toBe(false);
    expect(bridge.calls.some(([name]) => name === "save_app_config")).toBe(false);
  });

  it("saves the chosen microphone at once, after the stored keys, and the default as the empty string", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ language: "en", summaryStyles: [style], maxFileSizeMb: 10 });
    bridge.answers.save_app_config = () => null;
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(await changeConfig({ microphoneSource: "alsa_input.usb-headset" })).toBe(true);
    expect(await changeConfig({ microphoneSource: "" })).toBe(true);
    const saved = bridge.calls.filter(([name]) => name === "save_app_config").map(([, args]) => args.configData);
    expect(saved).toEqual([
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":"alsa_input.usb-headset"}`,
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":""}`,
    ]);
    expect(config.get().document.microphoneSource).toBe("");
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
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    const release = heldSaves();
    const first = changeConfig({ language: "en" });
    const second = changeConfig({ activeStyleId: "b" });
    await release();
    await release();
    expect([await first, await second]).toEqual([true, true]);
    expect(config.get().document).toMatchObject({ language: "en", activeStyleId: "b" });
    expect(JSON.parse(bridge.argsOf("save_app_config").at(-1)!.configData as string)).toMatchObject({ language: "en", activeStyleId: "b" });
  });

  it("keeps both of two styles added at once, and a failed save does not stop the next", async () => {
    bridge.answers.load_app_config = () => JSON.stringify({ summaryStyles: [style] });
    const { config, loadConfig } = await import("../src/stores/config");
    const { saveStyle } = await import("../src/stores/styles");
    await loadConfig();
    let saves = 0;
    bridge.answers.save_app_config = () => {
      saves += 1;
      if (saves === 2) throw { type: "FileWriteError", message: "disk full" };
      return null;
    };
    const fields = (name: string) => ({ name, systemPrompt: "s", userPrompt: "u" });
    const outcomes = await Promise.all([saveStyle(null, fields("One")), saveStyle(null, fields("Lost")), saveStyle(null, fields("Two"))]);
    expect(outcomes).toEqual([true, false, true]);
    expect(config.get().document.summaryStyles.map((s) => s.name)).toEqual(["A", "One", "Two"]);
  });

  it("deletes one of two styles that arrived with the same id, and the other stays", async () => {
    const twin = { ...style, name: "Twin" };
    bridge.answers.load_app_config = () => JSON.stringify({ summaryStyles: [style, twin], activeStyleId: "a" });
    bridge.answers.save_app_config = () => null;
    const { config, loadConfig } = await import("../src/stores/config");
    const { removeStyle } = await import("../src/stores/styles");
    await loadConfig();
    const [first, second] = config.get().document.summaryStyles;
    expect(first).toEqual(style);
    expect(second!.id).not.toBe("a");
    expect(bridge.names()).toEqual(["load_app_config", "save_app_config"]);
    expect(JSON.parse(bridge.argsOf("save_app_config")[0]!.configData as string).summaryStyles[1].id).toBe(second!.id);
    expect(await removeStyle("a")).toBe("deleted");
    expect(config.get().document.summaryStyles).toEqual([second]);
    expect(config.get().document.activeStyleId).toBe(second!.id);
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
    const { changeConfig, loadConfig } = await import("../src/stores/config");
    const { toasts } = await import("../src/stores/toasts");
    await loadConfig();
    expect(await changeConfig({ language: "en" })).toBe(true);
    expect(await changeConfig({ language: "" })).toBe(true);
    expect(toasts.get()).toEqual([
      {
        id: "toast-1",
        type: "warning",
        message: "Your previous settings could not be read and were replaced by the defaults. The unreadable file was kept in /data/app",
      },
    ]);
  });
});

describe("the toast stack", () => {
  it("numbers toasts, keeps them by kind and cancels the timer on dismiss", async () => {
    const { dismissToast, notify, toasts } = await import("../src/stores/toasts");
    notify("one", "error");
    notify("two", "success");
    notify("three", "warning");
    expect(toasts.get().map((toast) => toast.id)).toEqual(["toast-1", "toast-2", "toast-3"]);
    vi.advanceTimersByTime(3_000);
    expect(toasts.get().map((toast) => toast.message)).toEqual(["one", "three"]);
    dismissToast("toast-1");
    vi.advanceTimersByTime(2_000);
    expect(toasts.get()).toEqual([]);
  });

  it("a toast that offers an action stays until it is dismissed", async () => {
    const { dismissToast, notify, toasts } = await import("../src/stores/toasts");
    const action = { label: "Use English", run: () => {} };
    notify("refused", "error", action);
    vi.advanceTimersByTime(60_000);
    expect(toasts.get()).toEqual([expect.objectContaining({ message: "refused", action })]);
    dismissToast(toasts.get()[0]!.id);
    expect(toasts.get()).toEqual([]);
  });
});

describe("the account store", () => {
  it("treats not_registered as a state and records other refresh failures", async () => {
    bridge.answers.cloud_status = () => {
      throw { type: "ConfigError", message: "not_registered" };
    };
    const { account, refreshAccount } = await import("../src/stores/account");
    await refreshAccount();
    expect(account.get().accountError).toBeNull();
    bridge.answers.cloud_status = () => {
      throw { type: "NetworkError", message: "offline" };
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await refreshAccount();
    expect(account.get().accountError).toBe("offline");
    expect(warn).toHaveBeenCalledWith("[cloud] refresh failed:", "offline");
  });

  describe("buying a pack", () => {
    const me = (balance: number) => ({ balance_display_eur: balance, low_balance: false, out_of_credit: false });
    let balance: number;
    let refreshed: string[];
    async function accountAt(shown: number) {
      balance = shown;
      bridge.answers.cloud_status = () => me(balance);
      bridge.answers.cloud_get_credential = () => null;
      bridge.answers.cloud_create_topup = ({ pack }) => ({ checkout_url: `https://pay.test/${pack}`, session_id: "s" });
      bridge.answers.open_url = () => null;
      const store = await import("../src/stores/account");
      await store.refreshAccount();
      refreshed = [];
      store.account.subscribe(() => refreshed.push(store.account.get().account!.balance_display_eur.toFixed(2)));
      return store;
    }

    it("compares against the balance when the pack was chosen, not a stale one", async () => {
      const { account, buyPack } = await accountAt(4);
      balance = 14; // paid in an earlier session, not yet shown
      const bought = buyPack(10);
      await vi.advanceTimersByTimeAsync(300_000);
      await bought;
      expect(account.get()).toMatchObject({
        topUpStatus: "error",
        topUpError: "Payment not received yet. The credit appears as soon as it clears.",
      });
      expect(bridge.names().slice(2, 5)).toEqual(["cloud_status", "cloud_create_topup", "open_url"]);
    });

    it("shows a rise by another amount but waits for the pack", async () => {
      const { account, buyPack } = await accountAt(4);
      const bought = buyPack(25);
      await vi.advanceTimersByTimeAsync(1);
      balance = 9;
      await vi.advanceTimersByTimeAsync(3_000);
      expect(account.get()).toMatchObject({ topUpStatus: "waiting", account: { balance_display_eur: 9 } });
      balance = 34;
      await vi.advanceTimersByTimeAsync(3_000);
      await bought;
      expect(account.get().topUpStatus).toBe("success");
      expect(refreshed).toContain("9.00");
    });

    it("reports a failed checkout and opens no page", async () => {
      const { account, buyPack } = await accountAt(4);
      bridge.answers.cloud_create_topup = () => {
        throw { type: "ApiError", message: { status: 502, message: "checkout unavailable" } };
      };
      await buyPack(10);
      expect(account.get()).toMatchObject({ topUpStatus: "error", topUpError: "checkout unavailable" });
      expect(bridge.names()).not.toContain("open_url");
    });
  });

  it("opens the out-of-credit dialog instead of summarising", async () => {
    const me = { balance_display_eur: 0, low_balance: true, out_of_credit: true };
    bridge.answers.cloud_status = () => me;
    bridge.answers.cloud_get_credential = () => ({ apiKey: "k", endpoint: "e" });
    const { account, refreshAccount } = await import("../src/stores/account");
    const { patchSession, summarise } = await import("../src/stores/session");
    await refreshAccount();
    patchSession({ transcript: "words" });
    await summarise();
    expect(account.get()).toMatchObject({ outOfCreditOpen: true, banner: { visible: false } });
    expect(bridge.calls.some(([name]) => name === "generate_report")).toBe(false);
  });
});
