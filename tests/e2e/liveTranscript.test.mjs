// Transcription while recording in the real window, against the real local cloud service: the core
// records about ninety seconds of espeak-ng speech played in real time into the private
// PulseAudio microphone; its text shows under the capture panel before Stop without moving what
// lies below; after Stop the transcript is exactly that of the same segments sent after Stop
// through transcribe_audio (the service answering the same audio with the same text). Saves screenshots of the live transcript, light and dark. Run under
// tests/services/with-display, with-keyring and with-pulseaudio.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, CaptureWindow, button, face, play, recordingsIn, speechMicrophone, stopPlaying, until, waitForRecording } from "./capturePage.mjs";
import {
  cutFrames,
  followLiveSegments,
  invokeInPage,
  liveSegments,
  serviceArguments,
  speechWithPauses,
  startLocalService,
  startRepeatableService,
  useLiveTranscriptionInEnglish,
  wavFrames,
} from "./liveRecording.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const serviceExecutable = process.env.TALIRO_CLOUD_LOCAL;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && serviceExecutable && screenshotDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_CLOUD_LOCAL, TALIRO_SCREENSHOT_DIR and PULSE_SERVER must be set");

const scratch = mkdtempSync(join(tmpdir(), "taliro-live-transcript-"));
mkdirSync(screenshotDir, { recursive: true });
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
const recordingsDir = join(process.env.TMPDIR, `taliro-companion-${process.getuid()}`);

const SENTENCES = [
  "Welcome back to the project review, and thank you all for coming in so early today.",
  "The new warehouse opened on Monday and the first deliveries left on time.",
  "We still need two more drivers for the evening shift, so please tell your friends.",
  "The website will show the new prices from the first of next month.",
  "Sarah has agreed to lead the training for the new team members.",
  "Before we finish, please check that your holiday plans are in the shared calendar.",
];
// Long enough for three segments of about thirty seconds.
const RECORD_SECONDS = 90;
// Recognition shares this machine with the window and the recording; on a busy machine a segment
// of thirty seconds has taken well over a minute, and the segments waiting at Stop several.
const RECOGNITION_WAIT_MS = 600_000;

const liveText = By.css(".live-transcript .live-line:not(.muted):not(.live-failed)");
const anyLiveLine = By.css(".live-transcript .live-line");

let service;
let repeatable;
let win;
let speaker;

/** Where the transcript editor below the capture panel begins on the page, in pixels. */
const editorTop = () => win.driver.executeScript("return Math.round(document.querySelector('#transcript').getBoundingClientRect().top);");

/**
 * Records until the live transcript shows text and the file holds `seconds`, checking that the
 * editor below the panel stays where it was when the live transcript first showed; then saves a
 * screenshot and answers the recording's path.
 */
async function recordWithLiveText(seconds, screenshotName) {
  await followLiveSegments(win.driver);
  const earlier = recordingsIn(recordingsDir);
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 30_000);
  await win.driver.wait(until.elementLocated(By.css(".live-transcript")), RECOGNITION_WAIT_MS);
  const top = await editorTop();
  const stays = async (when) => assert.equal(await editorTop(), top, `the editor below the capture panel moved ${when}`);
  await win.driver.wait(until.elementLocated(anyLiveLine), RECOGNITION_WAIT_MS);
  await stays("when the first segment was cut");
  await win.driver.wait(until.elementLocated(liveText), RECOGNITION_WAIT_MS);
  await stays("when the first text came");
  assert.notEqual((await win.driver.findElement(liveText).getText()).trim(), "");
  const { path } = await waitForRecording(recordingsDir, seconds, { earlier, timeoutMs: (seconds + 60) * 1000 });
  await stays(`after ${seconds} s of recording`);
  await win.screenshot(screenshotName);
  return path;
}

before(async () => {
  service = await startLocalService(serviceExecutable, join(scratch, "service"));
  repeatable = await startRepeatableService(service.base, scratch);
  win = new CaptureWindow({ executable, scratch, cloudBase: repeatable.base, screenshotDir });
  speechMicrophone();
  speaker = play("voice", speechWithPauses(scratch, SENTENCES).path);
});

after(async () => {
  await win.stop();
  stopPlaying(speaker);
  repeatable?.server.close();
  service?.process.kill("SIGTERM");
});

describe("transcription while recording", () => {
  before(async () => {
    await win.start();
    await useLiveTranscriptionInEnglish(win);
  });

  test("text shows while recording, and the transcript after Stop is that of the same segments sent after Stop", async () => {
    const path = await recordWithLiveText(RECORD_SECONDS, "live-transcript-light");
    await win.click(button("Stop & Transcribe"));
    await win.toastAppears("Transcription complete", RECOGNITION_WAIT_MS);
    const transcript = await win.transcript();

    // The segments tile the recording, from its first frame to its last.
    const { rate, frames } = wavFrames(path);
    const segments = (await liveSegments(win.driver)).map(({ start, end, state }) => ({ first: Math.round(start * rate), end: Math.round(end * rate), state }));
    assert.ok(segments.length >= 2, `the recording was cut into ${segments.length} segment(s)`);
    assert.deepEqual(
      segments.map(({ state }) => state),
      segments.map(() => "done"),
    );
    segments.forEach((segment, i) => assert.equal(segment.first, i === 0 ? 0 : segments[i - 1].end, `segment ${i} does not follow the one before`));
    assert.equal(segments.at(-1).end, frames, "the segments do not reach the end of the recording");

    // The same stretches, each sent after Stop as a file of its own: the same text only if the
    // same audio went out.
    await win.driver.manage().setTimeouts({ script: RECOGNITION_WAIT_MS });
    const sendWith = await serviceArguments(win.driver);
    const texts = [];
    for (const [i, segment] of segments.entries()) {
      const piece = cutFrames(path, segment.first, segment.end, join(scratch, `segment-${i}.wav`));
      texts.push((await invokeInPage(win.driver, "transcribe_audio", { ...sendWith, filePath: piece, maxFileSizeMb: 24 })).text);
    }
    assert.equal(transcript, texts.join("\n\n"));
    assert.match(transcript, /[a-z]{3}/i, "nothing was recognised");
    await win.clearRecording();
  });

  test("the live transcript in the dark", async () => {
    await win.stop();
    await win.start({ dark: true });
    await useLiveTranscriptionInEnglish(win);
    await recordWithLiveText(1, "live-transcript-dark");
    await win.click(button("Stop"));
    await win.driver.wait(until.elementLocated(face("ready")), 30_000);
    await win.clearRecording();
  });
});
