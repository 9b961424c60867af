// The microphone recorded by the core, in the real window: Settings lists the private PulseAudio
// server's input sources and saves the choice; a recording whose application is killed mid-way
// is offered by the recovery banner at the next start, recovered and transcribed by a stand-in
// cloud. Saves screenshots of Settings with the microphone selector, light and dark. Run under
// tests/services/with-display, with-keyring and with-pulseaudio.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  By,
  CaptureWindow,
  button,
  face,
  loudness,
  sleep,
  speakInLoop,
  speechMicrophone,
  startStandInCloud,
  stopPlaying,
  until,
  voiceSource,
  waitForMovingTrace,
  waitForRecording,
} from "./capturePage.mjs";
import { bridgeCall, waitFor } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && process.env.TALIRO_UI_DIR && screenshotDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_UI_DIR, TALIRO_SCREENSHOT_DIR and PULSE_SERVER must be set");
assert.ok(process.env.XDG_DATA_HOME, "run under tests/services/with-display");

const scratch = mkdtempSync(join(tmpdir(), "taliro-core-microphone-"));
mkdirSync(screenshotDir, { recursive: true });
// The application's temporary directory is this test's own, so its recordings can be looked at.
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
const recordingsDir = join(process.env.TMPDIR, `taliro-companion-${process.getuid()}`);

const SPEECH = "The quarterly numbers look good. Let us meet again on Thursday.";
const TRANSCRIBED = "This came through the microphone.";
const FALLBACK_WARNING = "The chosen microphone is not available; recording from the default microphone instead.";

const uploads = [];
const transcribe = async (path) => {
  const level = loudness(path);
  uploads.push(level);
  return level.max < -50 ? { text: "", segments: [] } : { text: TRANSCRIBED, segments: [{ start: 0, end: 2, text: TRANSCRIBED }] };
};

let cloudServer;
let win;
let speaker;

const selector = By.css("select#microphone-source");

async function openSettings() {
  await win.click(By.css('[aria-label="Settings"]'));
  return win.driver.wait(until.elementLocated(selector), 10_000);
}

async function closeSettings() {
  await win.click(By.css('[role="dialog"] [aria-label="Close"]'));
  await win.driver.wait(async () => (await win.driver.findElements(selector)).length === 0, 5_000);
}

async function storedConfig() {
  const { ok, failed } = await bridgeCall(win.driver, "invoke", "load_app_config", {});
  assert.equal(failed, undefined);
  return JSON.parse(ok);
}

async function saveConfig(document) {
  const { failed } = await bridgeCall(win.driver, "invoke", "save_app_config", { configData: JSON.stringify(document) });
  assert.equal(failed, undefined);
}

/** Loads the page again, as a start does, so that it reads the saved settings. */
async function reloadPage() {
  await win.driver.navigate().refresh();
  await win.driver.wait(until.elementLocated(By.css('[aria-label^="Balance"]')), 20_000);
}

/** Saves `source` as the chosen microphone, runs `steps` in a page that has read it, and saves the default again however they end. */
async function withSavedMicrophone(source, steps) {
  await saveConfig({ ...(await storedConfig()), microphoneSource: source });
  try {
    await reloadPage();
    await steps();
  } finally {
    await saveConfig({ ...(await storedConfig()), microphoneSource: "" });
  }
}

const waitForStored = (key, value) =>
  win.driver.wait(async () => (await storedConfig())[key] === value, 5_000, `"${key}" was not saved as ${JSON.stringify(value)}`);

const recordings = () => (existsSync(recordingsDir) ? readdirSync(recordingsDir).filter((name) => /^taliro_companion_.*\.wav$/.test(name)) : []);

function durationSeconds(path) {
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "json", path], { encoding: "utf8" }));
  return Number(probe.format.duration);
}

before(async () => {
  const cloud = await startStandInCloud(scratch, transcribe);
  cloudServer = cloud.server;
  win = new CaptureWindow({ executable, scratch, cloudBase: cloud.base, screenshotDir });
  speechMicrophone();
  voiceSource("headset", "USB Headset");
  speaker = speakInLoop(scratch, SPEECH);
});

after(async () => {
  await win.stop();
  stopPlaying(speaker);
  cloudServer?.close();
});

describe("the microphone recorded by the core", () => {
  before(() => win.start());

  test("Settings lists the input sources, default first, and saves the choice at once", async () => {
    const select = await openSettings();
    const options = await win.driver.executeScript(
      "return [...document.querySelectorAll('#microphone-source option')].map((option) => [option.value, option.textContent]);",
    );
    assert.deepEqual(options, [
      ["", "Desk Microphone (default)"],
      ["headset", "USB Headset"],
    ]);
    assert.equal(await select.getAttribute("value"), "");
    const label = await win.driver.findElement(By.css('label[for="microphone-source"]')).getText();
    assert.equal(label, "Microphone");

    // The selector is a native one: the keyboard changes it.
    await select.sendKeys("\uE015"); // Arrow Down
    await waitForStored("microphoneSource", "headset");
    assert.equal(await select.getAttribute("value"), "headset");
    await win.screenshot("settings-microphone-light");
    await select.sendKeys("\uE013"); // Arrow Up
    await waitForStored("microphoneSource", "");
    await closeSettings();
  });

  test("a saved source that is no longer there shows as the default", async () => {
    await withSavedMicrophone("alsa_input.unplugged", async () => {
      const select = await openSettings();
      assert.equal(await select.getAttribute("value"), "");
      await closeSettings();
    });
  });

  test("a recording whose application is killed is offered at the next start, recovered and transcribed", async () => {
    assert.deepEqual(recordings(), []);
    let started;
    // A saved source that is gone: the default one records instead, with a warning.
    await withSavedMicrophone("alsa_input.unplugged", async () => {
      await win.click(button("Record"));
      // The recording face shows once the core has its first sample: what is lost is counted from there.
      await win.driver.wait(until.elementLocated(face("recording")), 10_000);
      started = Date.now();
      await win.driver.wait(until.elementLocated(By.css(".toast-warning")), 10_000);
      assert.equal(await win.driver.findElement(By.css(".toast-warning .toast-text")).getText(), FALLBACK_WARNING);
    });
    await win.dismissToasts();
    await sleep(3000);
    await win.screenshot("capture-recording-core");
    await waitForMovingTrace(win.driver);
    await sleep(3000);

    const [name, ...others] = recordings();
    assert.ok(name, "no recording on disk while recording");
    assert.deepEqual(others, []);
    const path = join(recordingsDir, name);
    await win.kill();
    const recordedSeconds = (Date.now() - started) / 1000;

    const kept = durationSeconds(path);
    assert.ok(kept >= recordedSeconds - 3, `the killed recording keeps ${kept} s of about ${recordedSeconds} s`);
    assert.ok(loudness(path).max > -40, "the killed recording holds no speech");

    await win.start();
    await win.driver.wait(until.elementLocated(By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]')), 10_000);
    await win.driver.wait(until.elementLocated(By.xpath('//*[starts-with(normalize-space(), "The app closed unexpectedly just now. Your ")]')), 5_000);
    await win.screenshot("capture-recovery-core");
    await win.click(button("Recover recording"));
    await win.toastAppears("Recording restored — press Transcribe when you're ready");
    await win.driver.wait(until.elementLocated(face("ready")), 5_000);
    assert.ok(existsSync(path), `${path} is gone after recovering`);
    const uploadsBefore = uploads.length;
    await win.click(button("Transcribe"));
    await win.toastAppears("Transcription complete");
    assert.equal(await win.transcript(), TRANSCRIBED);
    assert.equal(uploads.length, uploadsBefore + 1);
    assert.ok(uploads.at(-1).max > -40, `the uploaded recording peaks at ${uploads.at(-1).max} dB`);
    await win.clearRecording();
    assert.ok(!existsSync(path), "discarding left the recording on disk");
  });

  test("a chosen microphone unplugged mid-recording ends it with a notice, and the recording so far is ready and transcribes", async () => {
    let lapel = execFileSync(
      "pactl",
      ["load-module", "module-remap-source", "master=voice.monitor", "source_name=lapel", `source_properties="device.description='Lapel Microphone'"`],
      { encoding: "utf8" },
    ).trim();
    const unplug = () => {
      execFileSync("pactl", ["unload-module", lapel]);
      lapel = undefined;
    };
    try {
      await withSavedMicrophone("lapel", async () => {
        await win.click(button("Record"));
        await win.driver.wait(until.elementLocated(face("recording")), 10_000);
        // Unplugged once the file on disk holds more than the test expects kept.
        await waitForRecording(recordingsDir, 3.5);
        unplug();
        await win.driver.wait(until.elementLocated(face("ready")), 10_000);
        const notice = await win.driver.wait(until.elementLocated(By.css(".toast-error .toast-text")), 5_000).getText();
        assert.match(notice, /Lapel Microphone.* The recording up to that moment was kept\.$/);
        await win.screenshot("capture-microphone-unplugged");
        await win.dismissToasts();
        const [name, ...others] = recordings();
        assert.deepEqual(others, []);
        assert.ok(durationSeconds(join(recordingsDir, name)) > 3, "the recording so far was not kept");
        await win.click(button("Transcribe"));
        await win.toastAppears("Transcription complete");
        assert.equal(await win.transcript(), TRANSCRIBED);
        await win.clearRecording();
      });
    } finally {
      if (lapel) unplug();
    }
  });

  test("a recording of the default microphone follows a new default and says so", async () => {
    await reloadPage();
    await win.click(button("Record"));
    await win.driver.wait(until.elementLocated(face("recording")), 10_000);
    const [name, ...others] = recordings();
    assert.ok(name, "no recording on disk while recording");
    assert.deepEqual(others, []);
    const path = join(recordingsDir, name);
    // The file's header is brought up to date with each second of audio written.
    const seconds = () => (existsSync(path) ? durationSeconds(path) : 0);
    await waitFor(() => seconds() >= 1, "the recording holds a second");
    const atSwitch = seconds();
    execFileSync("pactl", ["set-default-source", "headset"]);
    try {
      await win.driver.wait(until.elementLocated(By.xpath('//*[contains(@class, "toast-warning")]//*[contains(., "USB Headset")]')), 10_000);
      await win.dismissToasts();
      await waitFor(() => seconds() >= atSwitch + 1, `the recording went on after the switch at ${atSwitch} s`, 15_000);
      await win.click(button("Stop"));
      await win.driver.wait(until.elementLocated(face("ready")), 10_000);
      assert.ok(durationSeconds(path) >= atSwitch + 1, "the stopped recording lost what was recorded after the switch");
      await win.clearRecording();
    } finally {
      execFileSync("pactl", ["set-default-source", "microphone"]);
    }
  });

  test("Settings with the microphone selector in the dark", async () => {
    await win.stop();
    await win.start({ dark: true });
    await openSettings();
    await win.screenshot("settings-microphone-dark");
    await closeSettings();
  });
});
