// Records the microphone in the real window: the page's recorder, run inside the window's web
// view, records a private PulseAudio server's default source (fed from the monitor of a null sink
// that plays espeak-ng speech) and hands the bytes to save_temp_audio. Run under
// tests/services/with-display and tests/services/with-pulseaudio.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { durationSeconds, sleep } from "./capturePage.mjs";
import { openWindow, waitFor } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
assert.ok(executable && uiDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_UI_DIR and PULSE_SERVER must be set");

const scratch = mkdtempSync(join(tmpdir(), "taliro-microphone-"));
let window;
let speaker;

// The recorder and its helpers as one script that leaves them on window.TaliroCapture.
function recorderScript() {
  const esbuild = createRequire(join(uiDir, "package.json"))("esbuild");
  const { outputFiles } = esbuild.buildSync({
    stdin: {
      contents: `export { MicrophoneRecorder } from "./microphoneRecorder";
                 export { bytesToBase64 } from "./base64";`,
      resolveDir: join(uiDir, "src", "capture"),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    globalName: "TaliroCapture",
    target: "es2022",
    write: false,
  });
  return `${outputFiles[0].text}\nwindow.TaliroCapture = TaliroCapture;`;
}

before(async () => {
  execFileSync("pactl", ["load-module", "module-null-sink", "sink_name=voice", "rate=44100", "channels=1"]);
  // WebKit offers no monitor source as a microphone, so the speech reaches it through a remap.
  execFileSync("pactl", ["load-module", "module-remap-source", "master=voice.monitor", "source_name=microphone"]);
  execFileSync("pactl", ["set-default-source", "microphone"]);
  const speech = join(scratch, "speech.wav");
  execFileSync("espeak-ng", ["-w", speech, "The quarterly numbers look good. Let us meet again on Thursday."]);
  speaker = spawn("sh", ["-c", `while paplay --device=voice "${speech}"; do :; done`], { stdio: "ignore" });

  window = await openWindow({ executable, uiDir });
  await window.driver.executeScript(recorderScript());
});

after(async () => {
  if (window) await window.close();
  if (speaker) speaker.kill();
});

// Starts the page's recorder in the web view. window.loudestLevel() then answers the loudest of the
// input's latest samples, and window.stopRecording() stops it, saves the audio through the core
// and answers {path, mimeType, extension, failures}.
async function startRecorder() {
  const failure = await window.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const recorder = new TaliroCapture.MicrophoneRecorder();
    const failures = [];
    const samples = new Float32Array(1024);
    window.loudestLevel = () => (recorder.readLevels(samples) ? Math.max(...samples.map(Math.abs)) : 0);
    window.stopRecording = async () => {
      const audio = await recorder.stop();
      const path = await window.__TALIRO__.invoke("save_temp_audio", {
        audioBase64: TaliroCapture.bytesToBase64(audio.bytes),
        extension: audio.extension,
      });
      return { path, mimeType: audio.mimeType, extension: audio.extension, failures };
    };
    recorder.start((error) => failures.push(String(error && error.message || error))).then(
      () => done(null),
      (error) => done(String(error && error.message || error)));`);
  assert.equal(failure, null);
}

// WebKitGTK's recorder may start recording a second or more after start() on a busy machine whose
// media caches are still cold: a recording's clock starts once its level moves.
async function waitForSound() {
  let loudest = 0;
  const heard = async () => (loudest = await window.driver.executeScript("return window.loudestLevel();")) > 0.01;
  await waitFor(heard, () => `the level moves (the loudest sample is ${loudest})`);
}

function stopRecording() {
  return window.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.stopRecording().then(done, (error) => done({ error: String(error && error.message || error) }));`);
}

test("a microphone recording of a few seconds is saved as a file that ffmpeg reads", async () => {
  await startRecorder();
  await waitForSound();
  await sleep(4000);
  const outcome = await stopRecording();
  assert.equal(outcome.error, undefined, outcome.error);
  assert.deepEqual(outcome.failures, []);
  // WebKitGTK with GStreamer before 1.24.9 records only MP4; a later one may take WebM first.
  assert.ok(["audio/mp4", "audio/webm;codecs=opus"].includes(outcome.mimeType), outcome.mimeType);
  assert.match(outcome.path, new RegExp(`/taliro_companion_[0-9a-f-]{36}\\.${outcome.extension}$`));

  const probe = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", outcome.path]),
  );
  assert.ok(Number(probe.format.duration) > 2, `only ${probe.format.duration} s recorded`);
  assert.ok(probe.streams.some((stream) => stream.codec_type === "audio"));
  // The speech must be in the file, not just silence of the right length.
  const volume = spawnSync("ffmpeg", ["-hide_banner", "-i", outcome.path, "-af", "volumedetect", "-f", "null", "-"], {
    encoding: "utf8",
  });
  const loudest = Number(/max_volume: (-?[\d.]+) dB/.exec(volume.stderr)?.[1]);
  assert.ok(loudest > -30, `the recording peaks at ${loudest} dB`);
});

test("a recording whose chunks hold nothing is refused as empty", async () => {
  // A microphone that delivers nothing: every chunk the recorder hands over is dropped.
  const outcome = await window.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const OriginalBlob = window.Blob;
    window.Blob = function (parts, options) { return new OriginalBlob([], options); };
    window.Blob.prototype = OriginalBlob.prototype;
    (async () => {
      const recorder = new TaliroCapture.MicrophoneRecorder();
      await recorder.start(() => {});
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await recorder.stop();
      return { stopped: true };
    })().then(done, (error) => done({ error: String(error && error.message || error) })).finally(() => (window.Blob = OriginalBlob));`);
  assert.deepEqual(outcome, { error: "The recording is empty — check the microphone." });
});

// WebKitGTK keeps such a track "live" and fires nothing on it, so the page cannot say so at once;
// what matters is that the stop still hands over everything recorded until then.
test("a microphone that goes away mid-recording leaves what it recorded to the stop", async () => {
  // A microphone of its own, the default while it lasts, so that the others stay for later tests.
  const module = execFileSync("pactl", ["load-module", "module-remap-source", "master=voice.monitor", "source_name=lapel"], {
    encoding: "utf8",
  }).trim();
  execFileSync("pactl", ["set-default-source", "lapel"]);
  try {
    await startRecorder();
    await waitForSound();
    await sleep(3000);
    execFileSync("pactl", ["unload-module", module]);
    await sleep(2000);
    const outcome = await stopRecording();
    assert.equal(outcome.error, undefined, outcome.error);
    const kept = durationSeconds(outcome.path);
    assert.ok(kept > 2.5, `only ${kept} s kept; failures: ${outcome.failures}`);
    assert.ok(
      outcome.failures.every((failure) => failure === "The microphone stopped delivering audio."),
      `unexpected failures: ${outcome.failures}`,
    );
  } finally {
    execFileSync("pactl", ["set-default-source", "microphone"]);
  }
});
