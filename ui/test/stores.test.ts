import { beforeEach, describe, expect, it, vi } from "vitest";

// The stores against a stand-in bridge: each test gets fresh modules and a fresh set of answers.
type Answer = (args: Record<string, unknown>) => unknown;
let answers: Record<string, Answer>;
let calls: Array<[string, Record<string, unknown>]>;

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  calls = [];
  answers = {};
  const call = async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (!answer) throw `no answer for ${name}`;
    return answer(args);
  };
  (globalThis as { window?: unknown }).window = { __TALIRO__: { invoke: call, shell: call, listen: () => () => {} } };
});

const style = { id: "a", name: "A", systemPrompt: "s", userPrompt: "u" };

describe("the configuration store", () => {
  it("saves the default document on a first start", async () => {
    answers.load_app_config = () => null;
    answers.save_app_config = () => null;
    const { config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(config.get().loaded).toBe(true);
    expect(calls.map(([name]) => name)).toEqual(["load_app_config", "save_app_config"]);
    expect(JSON.parse(calls[1]![1].configData as string).activeStyleId).toBe("consult");
  });

  it("keeps the current document when a save fails, so controls snap back", async () => {
    answers.load_app_config = () => JSON.stringify({ language: "nl", summaryStyles: [style] });
    answers.save_app_config = () => {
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
    answers.load_app_config = () => stored;
    answers.app_data_dir = () => "/data/app";
    answers.write_text_file = () => null;
    answers.save_app_config = () => null;
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    const { toasts } = await import("../src/stores/toasts");
    await loadConfig();
    expect(config.get()).toMatchObject({ loaded: true, error: "Invalid summaryStyles in config" });
    expect(config.get().document.summaryStyles).toHaveLength(5);
    expect(calls.map(([name]) => name)).toEqual(["load_app_config"]);
    await changeConfig({ language: "en" });
    await changeConfig({ language: "" });
    expect(calls.map(([name]) => name)).toEqual(["load_app_config", "app_data_dir", "write_text_file", "save_app_config", "save_app_config"]);
    const [, backup] = calls[2]!;
    expect(backup.path).toMatch(/^\/data\/app\/config\.invalid-\d{8}-\d{6}\.json$/);
    expect(backup.content).toBe(stored);
    expect(toasts.get()).toEqual([expect.objectContaining({ type: "warning", message: expect.stringContaining(backup.path as string) })]);
  });

  it("does not replace an invalid stored document it could not copy", async () => {
    answers.load_app_config = () => "not json";
    answers.app_data_dir = () => "/data/app";
    answers.write_text_file = () => {
      throw "read-only";
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { changeConfig, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(await changeConfig({ language: "en" })).toBe(false);
    expect(calls.some(([name]) => name === "save_app_config")).toBe(false);
  });

  it("saves the chosen microphone at once, after the stored keys, and the default as the empty string", async () => {
    answers.load_app_config = () => JSON.stringify({ language: "en", summaryStyles: [style], maxFileSizeMb: 10 });
    answers.save_app_config = () => null;
    const { changeConfig, config, loadConfig } = await import("../src/stores/config");
    await loadConfig();
    expect(await changeConfig({ microphoneSource: "alsa_input.usb-headset" })).toBe(true);
    expect(await changeConfig({ microphoneSource: "" })).toBe(true);
    const saved = calls.filter(([name]) => name === "save_app_config").map(([, args]) => args.configData);
    expect(saved).toEqual([
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":"alsa_input.usb-headset"}`,
      `{"language":"en","summaryStyles":[${JSON.stringify(style)}],"maxFileSizeMb":10,"microphoneSource":""}`,
    ]);
    expect(config.get().document.microphoneSource).toBe("");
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
    answers.cloud_status = () => {
      throw { type: "ConfigError", message: "not_registered" };
    };
    const { account, refreshAccount } = await import("../src/stores/account");
    await refreshAccount();
    expect(account.get().accountError).toBeNull();
    answers.cloud_status = () => {
      throw { type: "NetworkError", message: "offline" };
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await refreshAccount();
    expect(account.get().accountError).toBe("offline");
    expect(warn).toHaveBeenCalledWith("[cloud] refresh failed:", "offline");
  });

  it("opens the out-of-credit dialog instead of summarising", async () => {
    const me = { balance_display_eur: 0, low_balance: true, out_of_credit: true };
    answers.cloud_status = () => me;
    answers.cloud_get_credential = () => ({ apiKey: "k", endpoint: "e" });
    const { account, refreshAccount } = await import("../src/stores/account");
    const { patchSession, summarise } = await import("../src/stores/session");
    await refreshAccount();
    patchSession({ transcript: "words" });
    await summarise();
    expect(account.get()).toMatchObject({ outOfCreditOpen: true, banner: { visible: false } });
    expect(calls.some(([name]) => name === "generate_report")).toBe(false);
  });
});
