// The microphone recorded by the web view and streamed to the core, in the real window, with the
// core's own microphone turned off by TALIRO_CORE_MICROPHONE=off as on a machine without a sound
// server: the capture worklet loads from the application's own origin under its policy, the
// recording grows on disk as it is made, survives a killed application or a reloaded page and is
// offered by the recovery banner at the next start, and a stop leaves it ready at once. Saves screenshots of the
// recording and of the banner. Run under tests/services/with-display, with-keyring and
// with-pulseaudio.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import {
  By,
  CaptureWindow,
  button,
  face,
  loudness,
  recordingsIn,
  speakInLoop,
  speechMicrophone,
  startStandInCloud,
  stopPlaying,
  until,
  waitForMovingTrace,
  waitForRecording,
} from "./capturePage.mjs";
import { bridgeCall } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && process.env.TALIRO_UI_DIR && screenshotDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_UI_DIR, TALIRO_SCREENSHOT_DIR and PULSE_SERVER must be set");
assert.ok(process.env.XDG_DATA_HOME, "run under tests/services/with-display");

// Every start of the application in this file: the web view records, although a sound server runs.
process.env.TALIRO_CORE_MICROPHONE = "off";
const scratch = mkdtempSync(join(tmpdir(), "taliro-web-view-recorder-"));
mkdirSync(screenshotDir, { recursive: true });
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
const recordingsDir = join(process.env.TMPDIR, `taliro-companion-${process.getuid()}`);

const SPEECH = "The quarterly numbers look good. Let us meet again on Thursday.";
const TRANSCRIBED = "This came through the web view.";

let cloudServer;
let win;
let speaker;

// Presses Record and waits for the first sound on the level trace: on a busy machine the web view
// may begin to stream a while after the panel shows the recording.
async function recordUntilSound() {
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 15_000);
  await waitForMovingTrace(win.driver);
}

function probe(path) {
  const { streams, format } = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration:stream=channels,sample_rate,codec_name", "-of", "json", path], {
      encoding: "utf8",
    }),
  );
  return { ...streams[0], duration: Number(format.duration) };
}

before(async () => {
  const cloud = await startStandInCloud(scratch, async () => ({ text: TRANSCRIBED, segments: [{ start: 0, end: 2, text: TRANSCRIBED }] }));
  cloudServer = cloud.server;
  win = new CaptureWindow({ executable, scratch, cloudBase: cloud.base, screenshotDir });
  speechMicrophone();
  speaker = speakInLoop(scratch, SPEECH);
});

after(async () => {
  await win.stop();
  stopPlaying(speaker);
  cloudServer?.close();
});

describe("the web view's recorder, streamed to the core", () => {
  before(() => win.start());

  test("the switch turns the core's microphone off, with its reason", async () => {
    const { ok, failed } = await bridgeCall(win.driver, "invoke", "microphone_support", {});
    assert.equal(failed, undefined);
    assert.deepEqual(ok, {
      supported: false,
      reason: "The core's microphone recording is turned off (TALIRO_CORE_MICROPHONE=off); the window records the microphone.",
    });
  });

  test("the capture worklet loads from the page's own origin under its policy", async () => {
    const outcome = await win.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const main = [...document.scripts].map((script) => script.src).find((src) => src.includes("/assets/"));
        const name = /pcmCaptureWorklet-[\\w-]+\\.js/.exec(await (await fetch(main)).text())[0];
        const context = new AudioContext();
        try {
          await context.audioWorklet.addModule("/assets/" + name);
          new AudioWorkletNode(context, "pcm-capture");
          return { loaded: name };
        } finally {
          await context.close();
        }
      })().then(done, (error) => done({ error: String(error && error.message || error) }));`);
    assert.equal(outcome.error, undefined, outcome.error);
    assert.match(outcome.loaded, /^pcmCaptureWorklet-/);
  });

  test("a recording whose application is killed keeps all but its last moments and is offered at the next start", async () => {
    assert.deepEqual(recordingsIn(recordingsDir), []);
    await recordUntilSound();
    // The file grows while the recording runs, each second readable.
    const { path } = await waitForRecording(recordingsDir, 2);
    const early = probe(path);
    assert.deepEqual([early.codec_name, early.channels], ["pcm_s16le", 1]);
    await win.screenshot("webview-recording");
    const onDisk = await waitForRecording(recordingsDir, early.duration + 4);

    await win.kill();
    const kept = probe(path).duration;
    assert.ok(kept >= onDisk.seconds, `the killed recording keeps ${kept} s of the ${onDisk.seconds} s on disk before`);
    assert.ok(loudness(path).max > -40, "the killed recording holds no speech");

    await win.start();
    await win.driver.wait(until.elementLocated(By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]')), 10_000);
    await win.screenshot("webview-recovery");
    await win.click(button("Recover recording"));
    await win.toastAppears("Recording restored — press Transcribe when you're ready");
    await win.driver.wait(until.elementLocated(face("ready")), 5_000);
    await win.click(button("Transcribe"));
    await win.toastAppears("Transcription complete");
    assert.equal(await win.transcript(), TRANSCRIBED);
    await win.clearRecording();
    assert.ok(!existsSync(path), "discarding left the recording on disk");
  });

  test("a page reloaded mid-recording leaves the recording so far, offered at the next start", async () => {
    await recordUntilSound();
    const onDisk = await waitForRecording(recordingsDir, 2);
    await win.driver.navigate().refresh();
    await win.driver.wait(until.elementLocated(face("idle")), 20_000);
    const { path } = await waitForRecording(recordingsDir, onDisk.seconds);
    assert.equal(path, onDisk.path);
    await win.stop();
    await win.start();
    await win.driver.wait(until.elementLocated(By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]')), 10_000);
    await win.click(By.xpath('//*[contains(@class, "recovery")]//button[normalize-space()="Discard"]'));
    await win.toastAppears("Recording discarded");
    assert.ok(!existsSync(path), "the discarded recording is still on disk");
  });

  test("a stop leaves the whole recording ready, named and dated like the core's", async () => {
    await recordUntilSound();
    const onDisk = await waitForRecording(recordingsDir, 4);
    await win.click(button("Stop"));
    await win.driver.wait(until.elementLocated(face("ready")), 20_000);
    assert.deepEqual(recordingsIn(recordingsDir), [basename(onDisk.path)]);
    const recorded = probe(onDisk.path);
    assert.ok(recorded.duration >= onDisk.seconds, `the stopped recording holds ${recorded.duration} s of the ${onDisk.seconds} s on disk before`);
    assert.ok(loudness(onDisk.path).max > -40, "the recording holds no speech");
    await win.clearRecording();
  });
});
