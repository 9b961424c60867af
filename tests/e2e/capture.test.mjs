// The capture panel in the real window: microphone and meeting recordings from a private PulseAudio
// server, uploads and drops, chunked progress, recovery after a killed run and an empty recording,
// transcribed by a stand-in Taliro Cloud on 127.0.0.1 that answers with segments. Saves screenshots
// of the panel's faces. Run under tests/services/with-display, with-keyring and with-pulseaudio.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  By,
  CaptureWindow,
  button,
  durationSeconds,
  face,
  loudness,
  play,
  recordingsIn,
  sleep,
  speechMicrophone,
  startStandInCloud,
  stopPlaying,
  toast,
  until,
  waitForMovingTrace,
  waitForRecording,
} from "./capturePage.mjs";
import { bridgeCall, waitFor } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && uiDir && screenshotDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_UI_DIR, TALIRO_SCREENSHOT_DIR and PULSE_SERVER must be set");
assert.ok(process.env.XDG_DATA_HOME, "run under tests/services/with-display");

const scratch = mkdtempSync(join(tmpdir(), "taliro-capture-"));
// Where the application keeps its recordings (tests/services/with-display gives each run its own TMPDIR).
const recordingsDir = join(tmpdir(), `taliro-companion-${process.getuid()}`);
mkdirSync(screenshotDir, { recursive: true });

const MIC_TEXT = "The quarterly numbers look good.";
const OTHER_TEXT = "Thanks, I will send the contract tomorrow.";
const PLAIN_TEXT = "This came through as one voice.";

// The stand-in cloud's answers. A silent upload answers no text; in a meeting the two halves
// arrive together and the louder one is the microphone side, which the test plays louder.
const cloud = { uploads: [], delayMs: 0, meeting: null };

function transcription(path) {
  const level = loudness(path);
  cloud.uploads.push({ ...level, seconds: durationSeconds(path) });
  if (level.max < -50) return Promise.resolve({ text: "", segments: [] });
  const answer = (text) => ({ text, segments: [{ start: 0, end: 2, text }] });
  if (!cloud.meeting) return sleep(cloud.delayMs).then(() => answer(PLAIN_TEXT));
  return new Promise((resolve) => {
    cloud.meeting.push({ level, resolve });
    if (cloud.meeting.length < 2) return;
    const [a, b] = cloud.meeting;
    const [louder, quieter] = a.level.mean >= b.level.mean ? [a, b] : [b, a];
    louder.resolve(answer(MIC_TEXT));
    quieter.resolve(answer(OTHER_TEXT));
  });
}

let win;
let driver;

async function startApp(options) {
  await win.start(options);
  driver = win.driver;
}

// Changes the stored configuration through the core and loads the page again to take it up.
async function setMaxFileSize(megabytes) {
  const failure = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const megabytes = arguments[0];
     (async () => {
       const document = JSON.parse(await window.__TALIRO__.invoke("load_app_config", {}));
       await window.__TALIRO__.invoke("save_app_config", { configData: JSON.stringify({ ...document, maxFileSizeMb: megabytes }) });
     })().then(() => done(null), (error) => done(String(error)));`,
    megabytes,
  );
  assert.equal(failure, null);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css('[aria-label^="Balance"]')), 20_000);
}

const stopApp = () => win.stop();
const screenshot = (name) => win.screenshot(name);
const click = (locator) => win.click(locator);
const dismissToasts = () => win.dismissToasts();
const toastAppears = (text, timeout) => win.toastAppears(text, timeout);
const transcript = () => win.transcript();
const clearRecording = () => win.clearRecording();

// The events the window sends the page for a file drag, delivered through the window's own event
// path (a real drag needs a drag source that Xvfb does not have).
async function dropFiles(paths) {
  await driver.executeScript(
    `const paths = arguments[0];
     const payload = JSON.stringify({ paths, position: { x: 200, y: 200 } });
     window.__TALIRO_DELIVER__("drag-enter", payload);
     window.__TALIRO_DELIVER__("drag-over", payload);`,
    paths,
  );
  await driver.wait(until.elementLocated(By.css(".drop-overlay")), 5_000);
  await screenshot("capture-drop");
  await driver.executeScript(
    `window.__TALIRO_DELIVER__("drag-drop", JSON.stringify({ paths: arguments[0], position: { x: 200, y: 200 } }));`,
    paths,
  );
}

// A recording saved by the page, whose application then dies without cleaning up; the next start
// offers it. Answers its path.
async function leaveRecordingBehind() {
  const audio = join(scratch, "kept.m4a");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", micSpeech, "-c:a", "aac", audio]);
  const saved = await bridgeCall(driver, "invoke", "save_temp_audio", { audioBase64: readFileSync(audio).toString("base64"), extension: "m4a" });
  assert.ok(saved.ok && existsSync(saved.ok), `save_temp_audio answered ${JSON.stringify(saved)}`);
  return saved.ok;
}

const banner = By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]');
const meetingBadge = By.xpath('//*[@class="badge" and normalize-space()="Meeting"]');

// Starts a meeting and waits until both of its tracks hold `seconds` on disk: on a busy machine
// either capture may begin a while after the badge shows. Answers the tracks' paths and lengths.
async function recordMeeting(seconds) {
  const earlier = [...recordingsIn(recordingsDir), ...recordingsIn(recordingsDir, "_system")];
  await click(button("Record Online Meeting"));
  await driver.wait(until.elementLocated(meetingBadge), 10_000);
  return {
    microphone: await waitForRecording(recordingsDir, seconds, { earlier }),
    otherSide: await waitForRecording(recordingsDir, seconds, { earlier, track: "_system" }),
  };
}

const isEnabled = async (text) => (await driver.findElement(button(text))).isEnabled();

let cloudServer;
let micSpeech;

before(async () => {
  const cloudService = await startStandInCloud(scratch, transcription);
  cloudServer = cloudService.server;
  win = new CaptureWindow({ executable, scratch, cloudBase: cloudService.base, screenshotDir });
  speechMicrophone();
  micSpeech = join(scratch, "mic.wav");
  execFileSync("espeak-ng", ["-w", micSpeech, MIC_TEXT]);
});

after(async () => {
  await stopApp();
  stopPlaying();
  cloudServer?.close();
});

describe("recording the microphone", () => {
  let speaker;
  before(async () => {
    speaker = play("voice", micSpeech);
    await startApp();
  });
  after(async () => {
    stopPlaying(speaker);
    await stopApp();
  });

  test("a recording is saved, transcribed and appended", async () => {
    await screenshot("capture-idle");
    await click(button("Record"));
    await driver.wait(until.elementLocated(face("recording")), 10_000);
    await waitForMovingTrace(driver);
    await waitForRecording(recordingsDir, 2);
    await screenshot("capture-recording");
    await click(button("Stop"));
    await driver.wait(until.elementLocated(face("ready")), 20_000);
    await driver.wait(until.elementLocated(By.xpath('//*[starts-with(normalize-space(), "Recording ready (0:0")]')), 5_000);
    await screenshot("capture-ready");
    await click(button("Transcribe"));
    await toastAppears("Transcription complete");
    assert.equal(await transcript(), PLAIN_TEXT);
    assert.ok(cloud.uploads.at(-1).max > -40, `the uploaded recording peaks at ${cloud.uploads.at(-1).max} dB`);
    await clearRecording();
  });

  test("a microphone that delivers nothing is an error, never a recording", async () => {
    stopPlaying(speaker);
    // A suspended source hands over no samples at all; the core gives up waiting for the first.
    execFileSync("pactl", ["suspend-source", "microphone", "1"]);
    try {
      const before = await transcript();
      await click(button("Record"));
      await driver.wait(until.elementLocated(By.css(".toast-error")), 40_000);
      await dismissToasts();
      await driver.wait(until.elementLocated(face("idle")), 10_000);
      assert.equal(await driver.findElements(toast("Transcription complete")).then((found) => found.length), 0);
      assert.equal(await transcript(), before);
    } finally {
      execFileSync("pactl", ["suspend-source", "microphone", "0"]);
    }
  });
});

// Both sides of a meeting playing, and the window in the dark, for the tests of one describe.
function meetingPlaying() {
  let mic;
  let other;
  before(async () => {
    const otherSpeech = join(scratch, "other.wav");
    execFileSync("espeak-ng", ["-v", "en+f3", "-w", otherSpeech, OTHER_TEXT]);
    mic = play("voice", micSpeech);
    // The other side: what the computer plays on its default output, quieter than the microphone.
    other = play("@DEFAULT_SINK@", otherSpeech, 16000);
    await startApp({ dark: true });
  });
  after(async () => {
    stopPlaying(mic);
    stopPlaying(other);
    cloud.meeting = null;
    await stopApp();
  });
}

describe("a meeting recording", () => {
  meetingPlaying();

  test("captures both sides, mixes, splits and transcribes them with speaker labels", async () => {
    cloud.meeting = [];
    const uploadsBefore = cloud.uploads.length;
    await screenshot("capture-idle-dark");
    await recordMeeting(3);
    await screenshot("capture-meeting-dark");
    await click(button("Stop & Transcribe"));
    await toastAppears("Meeting transcription complete", 90_000);
    assert.equal(await transcript(), `[person 1] ${MIC_TEXT}\n[person 2] ${OTHER_TEXT}`);
    const halves = cloud.uploads.slice(uploadsBefore);
    assert.equal(halves.length, 2);
    for (const half of halves) assert.ok(half.max > -55, `a half peaks at only ${half.max} dB`);
  });

  test("a meeting whose application is killed is recovered with both sides, mixed and transcribed", async () => {
    await clearRecording();
    await recordMeeting(3);
    await win.kill();

    await startApp({ dark: true });
    await driver.wait(until.elementLocated(By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]')), 10_000);
    await click(button("Recover recording"));
    await toastAppears("Recording restored — press Transcribe when you're ready", 30_000);
    await driver.wait(until.elementLocated(face("ready")), 5_000);
    await screenshot("capture-recovered-meeting-dark");
    cloud.meeting = [];
    const uploadsBefore = cloud.uploads.length;
    await click(button("Transcribe"));
    await toastAppears("Meeting transcription complete", 90_000);
    assert.equal(await transcript(), `[person 1] ${MIC_TEXT}\n[person 2] ${OTHER_TEXT}`);
    assert.equal(cloud.uploads.length, uploadsBefore + 2);
  });
});

describe("nothing lost around a meeting", () => {
  meetingPlaying();

  test("the recovery banner waits while a meeting is recorded, stopped and mixed, and nothing is lost", async () => {
    const kept = await leaveRecordingBehind();
    await win.kill();
    await startApp({ dark: true });
    await driver.wait(until.elementLocated(banner), 10_000);
    assert.equal(await isEnabled("Recover recording"), true);

    await recordMeeting(2);
    assert.equal(await isEnabled("Recover recording"), false);
    await screenshot("capture-recovery-waits-dark");
    await click(button("Stop"));
    // Through the stop and the mix, and with the mix ready, the banner cannot replace the recording;
    // a press on it is tried all along.
    const recover = await driver.findElement(button("Recover recording"));
    const mixReady = async () => {
      assert.equal(await recover.isEnabled(), false);
      await driver.executeScript("arguments[0].click()", recover);
      const transcribe = await driver.findElements(button("Transcribe"));
      return transcribe.length > 0 && (await transcribe[0].isEnabled());
    };
    await waitFor(mixReady, "the stopped meeting is mixed and ready to transcribe", 90_000);
    assert.ok(existsSync(kept), "the recovered file was deleted");
    cloud.meeting = [];
    await click(button("Transcribe"));
    await toastAppears("Meeting transcription complete", 90_000);
    assert.equal(await transcript(), `[person 1] ${MIC_TEXT}\n[person 2] ${OTHER_TEXT}`);
    cloud.meeting = null;

    await clearRecording();
    await click(button("Recover recording"));
    await toastAppears("Recording restored — press Transcribe when you're ready");
    await driver.wait(until.elementLocated(face("ready")), 5_000);
    assert.ok(existsSync(kept), "the recovered file was deleted");
    await clearRecording();
  });

  test("a meeting whose microphone recording cannot be saved keeps the other side, which survives a restart", async () => {
    const { otherSide } = await recordMeeting(2);
    // Something else ends the core's microphone capture and its file is gone: the page's own stop
    // then finds nothing to save.
    const taken = await bridgeCall(driver, "invoke", "stop_microphone_capture", {});
    assert.ok(taken.ok, JSON.stringify(taken));
    unlinkSync(taken.ok.path);
    await click(button("Stop"));
    await driver.wait(
      until.elementLocated(
        toast(
          "Your microphone recording could not be saved (No microphone capture is running.). The other side of the meeting was kept as the recording.",
        ),
      ),
      20_000,
    );
    await driver.wait(until.elementLocated(face("ready")), 5_000);
    await screenshot("capture-other-side-kept-dark");
    await dismissToasts();
    assert.ok(existsSync(otherSide.path), `the other side's track is gone after the stop: ${readdirSync(recordingsDir)}`);

    await stopApp();
    await startApp({ dark: true });
    await driver.wait(until.elementLocated(banner), 10_000);
    assert.ok(existsSync(otherSide.path), "the other side's track did not survive the restart");
    await click(button("Recover recording"));
    await toastAppears("Recording restored — press Transcribe when you're ready");
    await click(button("Transcribe"));
    await toastAppears("Transcription complete", 60_000);
    assert.match(await transcript(), new RegExp(PLAIN_TEXT.replace(".", "\\.")));
    await clearRecording();
  });
});

describe("uploads and drops", () => {
  const talk = join(scratch, "talk.mp3");
  const notes = join(scratch, "notes.txt");
  const long = join(scratch, "long.mp3");
  before(async () => {
    const speech = join(scratch, "talk.wav");
    execFileSync("espeak-ng", ["-w", speech, "Welcome to the review. We start with the numbers."]);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-i", speech, talk]);
    // About 2½ minutes of speech at 192 kbit/s: some 3.5 MB, so that a 1 MB limit cuts it in parts.
    execFileSync("ffmpeg", ["-v", "error", "-y", "-stream_loop", "40", "-i", speech, "-ar", "44100", "-b:a", "192k", long]);
    writeFileSync(notes, "not audio");
    await startApp({ answers: [long] });
    await setMaxFileSize(1);
  });
  after(stopApp);

  test("a dropped .mp3 beside a .txt asks the voice count and is transcribed", async () => {
    const before = await transcript();
    await dropFiles([notes, talk]);
    await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//h2[normalize-space()="Voice Count"]')), 5_000);
    assert.equal(await driver.findElements(By.css(".drop-overlay")).then((found) => found.length), 0);
    await screenshot("capture-voice-count");
    await click(button("One voice"));
    await toastAppears("Upload transcribed");
    assert.equal(await transcript(), before === "" ? PLAIN_TEXT : `${before}\n\n${PLAIN_TEXT}`);
  });

  test("a long upload shows its parts while they are transcribed", async () => {
    cloud.delayMs = 1500;
    const uploadsBefore = cloud.uploads.length;
    await click(button("Upload"));
    await click(button("Multiple voices"));
    try {
      await driver.wait(until.elementLocated(By.xpath('//strong[starts-with(normalize-space(), "Transcribing part 1 of ")]')), 120_000);
    } catch (error) {
      const page = await driver.executeScript("return document.querySelector('#capture-panel').innerText + ' | ' + document.querySelector('.toasts').innerText");
      throw new Error(`${error.message}; the page shows: ${page}; uploads: ${cloud.uploads.length - uploadsBefore}`);
    }
    await screenshot("capture-progress");
    await toastAppears("Upload transcribed", 120_000);
    cloud.delayMs = 0;
    assert.ok(cloud.uploads.length - uploadsBefore > 1, "the upload went in one piece");
  });
});

describe("recovery after a killed run", () => {
  let kept;
  before(async () => {
    await startApp();
    kept = await leaveRecordingBehind();
    await win.kill();
    await startApp();
  });
  after(stopApp);

  test("the kept recording is offered, recovered and transcribed", async () => {
    await driver.wait(until.elementLocated(By.xpath('//strong[normalize-space()="Recording found from an interrupted session"]')), 10_000);
    await driver.wait(until.elementLocated(By.xpath('//*[starts-with(normalize-space(), "The app closed unexpectedly just now. Your ")]')), 5_000);
    await screenshot("capture-recovery");
    await click(button("Recover recording"));
    await toastAppears("Recording restored — press Transcribe when you're ready");
    await driver.wait(until.elementLocated(face("ready")), 5_000);
    assert.ok(existsSync(kept), `${kept} is gone after recovering`);
    await click(button("Transcribe"));
    await toastAppears("Transcription complete");
    assert.match(await transcript(), new RegExp(PLAIN_TEXT.replace(".", "\\.")));
  });
});

// What a core recording's WAV header says: its rate, its frames and the start stamped into it.
function coreTrack(path) {
  const bytes = readFileSync(path);
  const channels = bytes.readUInt16LE(22);
  return { rate: bytes.readUInt32LE(24), frames: bytes.readUInt32LE(56) / (2 * channels), startedAtEpochMs: Number(bytes.readBigUInt64LE(44)) };
}

describe("recovery with the text transcribed while recording", () => {
  const SO_FAR = "Text that was transcribed before the crash.";
  let speaker;
  let track;
  let firstHalf;
  before(async () => {
    speaker = play("voice", micSpeech);
    await startApp();
    const earlier = recordingsIn(recordingsDir);
    await click(button("Record"));
    try {
      await driver.wait(until.elementLocated(face("recording")), 30_000);
    } catch (error) {
      const page = await driver.executeScript("return document.querySelector('#capture-panel').innerText + ' | ' + document.querySelector('.toasts').innerText");
      throw new Error(`${error.message}; the page shows: ${page}`);
    }
    track = (await waitForRecording(recordingsDir, 6, { earlier })).path;
    await win.kill();
    stopPlaying(speaker);
    // Its first half was transcribed while it was recorded, as the sidecar beside it tells.
    const { rate, frames, startedAtEpochMs } = coreTrack(track);
    firstHalf = { frames: Math.floor(frames / 2), rate, total: frames / rate };
    const sidecar = {
      version: 1,
      track: track.split("/").at(-1),
      sampleRate: rate,
      startedAtEpochMs,
      segments: [{ firstFrame: 0, endFrame: firstHalf.frames, tries: 1, transcript: { text: SO_FAR, segments: [{ start: 0.2, end: 1, speaker: null, text: SO_FAR }] } }],
    };
    writeFileSync(`${track}.live.json`, JSON.stringify(sidecar), { mode: 0o600 });
    await startApp();
  });
  after(async () => {
    stopPlaying(speaker);
    await stopApp();
  });

  test("the banner says how much is transcribed, Recover shows that text and Transcribe sends only the rest", async () => {
    await driver.wait(until.elementLocated(banner), 10_000);
    const line = await driver.wait(until.elementLocated(By.xpath('//p[contains(normalize-space(), " seconds transcribed")]')), 5_000);
    const shown = (await line.getText()).match(/^(\d+) of (\d+) seconds transcribed$/);
    assert.ok(shown, `the banner says "${await line.getText()}"`);
    assert.equal(Number(shown[1]), Math.floor(firstHalf.frames / firstHalf.rate));
    assert.ok(Math.abs(Number(shown[2]) - firstHalf.total) <= 1, `${shown[2]} seconds in all, where ${firstHalf.total} were recorded`);
    await screenshot("capture-recovery-text-so-far");
    await click(button("Recover recording"));
    await driver.wait(until.elementLocated(face("ready")), 10_000);
    const soFar = By.xpath(`//p[contains(@class, "live-line") and normalize-space()=${JSON.stringify(SO_FAR)}]`);
    await driver.wait(until.elementLocated(soFar), 5_000);
    await screenshot("capture-recovered-text-so-far");

    const uploadsBefore = cloud.uploads.length;
    await click(button("Transcribe"));
    await toastAppears("Transcription complete", 60_000);
    assert.equal(await transcript(), `${SO_FAR}\n\n${PLAIN_TEXT}`);
    const sent = cloud.uploads.slice(uploadsBefore);
    assert.equal(sent.length, 1, "the text so far was sent again");
    const rest = firstHalf.total - firstHalf.frames / firstHalf.rate;
    assert.ok(Math.abs(sent[0].seconds - rest) < 0.05, `sent ${sent[0].seconds} s where ${rest} s were missing`);
    assert.equal((await driver.findElements(soFar)).length, 0, "the text so far stays beside the whole transcript");
  });
});
