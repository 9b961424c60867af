import { describe, expect, it, vi } from "vitest";
import { useStandInBridge } from "../standInBridge";

// "Use English" in the page as wired: the refusal's notice, the gates of the capture panel and
// the file intake, the setting and the notices, against a stand-in core that, like the local
// service, understands English only.
const bridge = useStandInBridge();

const UPLOAD = "/home/me/talk.mp3";
const RECORDING = "/tmp/taliro_companion_core.wav";
const REFUSAL = "The built-in recogniser understands English only.";

async function page() {
  let language: unknown = null;
  bridge.answers.cloud_status = () => ({ balance_display_eur: 5, low_balance: false, out_of_credit: false });
  bridge.answers.cloud_get_credential = () => ({ apiKey: "k", endpoint: "" });
  bridge.answers.load_app_config = () => null;
  bridge.answers.save_app_config = ({ configData }) => {
    language = JSON.parse(configData as string).language;
    return null;
  };
  bridge.answers.open_dialog = () => UPLOAD;
  bridge.answers.transcribe_audio = ({ language }) => {
    if (language !== "en") throw { type: "ApiError", message: { provider: "Taliro Cloud", status: 400, message: REFUSAL, code: "unsupported_language" } };
    return { text: "Hello there.", segments: [] };
  };
  bridge.answers.microphone_support = () => ({ supported: true, reason: null });
  bridge.answers.start_microphone_capture = () => ({ path: RECORDING, startedAtEpochMs: 1, source: "s", warning: null });
  bridge.answers.stop_microphone_capture = () => ({ path: RECORDING, startedAtEpochMs: 1, durationMs: 3000, peak: 0.4, endedEarly: null });
  bridge.answers.microphone_level = () => ({ level: 0.1 });
  bridge.answers.delete_temp_audio = () => null;
  // The application's own service, which Models applies to.
  bridge.answers.apply_model_settings = () => true;
  const stores = bridge.stores();
  await stores.account.refresh();
  await stores.config.load();
  await expect.poll(() => stores.models.available.get()).toBe(true);
  const { toasts, transcription, capture } = stores;
  const offered = () => toasts.list.get().filter((toast) => toast.actions);
  return {
    ...stores,
    language: () => language,
    notices: () => toasts.list.get().map(({ message, actions }) => [message, ...(actions ?? []).map((action) => `[${action.label}]`)].join(" ")),
    offered,
    useEnglish: () => toasts.use(offered()[0]!),
    upload: async () => {
      await transcription.intake.upload();
      await transcription.intake.answer(false);
    },
    recording: capture.controller,
  };
}

describe("Use English", () => {
  it("sends an upload again only through the file intake's gate", async () => {
    const p = await page();
    await p.upload();
    expect(p.notices()).toEqual([`${REFUSAL} [Use English] [Choose a model…]`]);

    await p.recording.record();
    p.useEnglish();
    expect(p.notices()).toEqual([`${REFUSAL} [Use English] [Choose a model…]`, "Stop the current recording first"]);
    expect(p.language()).toBe("nl");

    await p.recording.stop();
    p.useEnglish();
    await vi.waitFor(() => expect(p.notices()).toContain("Upload transcribed"));
    expect(p.language()).toBe("en");
    expect(p.offered()).toEqual([]);
    expect(bridge.argsOf("transcribe_audio").map((args) => [args.filePath, args.language])).toEqual([
      [UPLOAD, "nl"],
      [UPLOAD, "en"],
    ]);
    expect(p.session.state.get().transcript).toBe("Hello there.");
  });

  it("is withdrawn from a recording that is discarded", async () => {
    const p = await page();
    await p.recording.record();
    await p.recording.stopAndTranscribe();
    expect(p.offered()).toHaveLength(1);
    p.recording.discard();
    expect(p.offered()).toEqual([]);
    expect(p.notices()).toEqual([REFUSAL, "Recording discarded"]);
  });

  it("is withdrawn once the upload is transcribed after English was chosen in Settings", async () => {
    const p = await page();
    await p.upload();
    await p.config.change({ language: "en" });
    await p.upload();
    expect(p.offered()).toEqual([]);
    expect(bridge.argsOf("transcribe_audio")).toHaveLength(2);
    expect(p.session.state.get().transcript).toBe("Hello there.");
  });

  it("says when English cannot be saved", async () => {
    const p = await page();
    await p.upload();
    bridge.answers.save_app_config = () => {
      throw { type: "FileWriteError", message: "Failed to write config: disk full" };
    };
    p.useEnglish();
    await vi.waitFor(() => expect(p.notices()).toEqual(["English could not be saved as the transcription language: Failed to write config: disk full"]));
    expect(bridge.argsOf("transcribe_audio")).toHaveLength(1);
  });
});
