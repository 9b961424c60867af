// What the window tests of recordings share: a stand-in Taliro Cloud on 127.0.0.1 whose
// transcriptions the test decides, a private PulseAudio microphone fed with speech, and the
// application window with the capture panel's buttons, faces and toasts.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openAppWindow, saveScreenshot, waitFor } from "./webdriver.mjs";

const uiDir = process.env.TALIRO_UI_DIR;
const { By, until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
export { By, until };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** How loud an audio file is, by ffmpeg: {mean, max} in dB. */
export function loudness(path) {
  const { stderr } = spawnSync("ffmpeg", ["-hide_banner", "-i", path, "-af", "volumedetect", "-f", "null", "-"], { encoding: "utf8" });
  return { mean: Number(/mean_volume: (-?[\d.]+) dB/.exec(stderr)?.[1] ?? -91), max: Number(/max_volume: (-?[\d.]+) dB/.exec(stderr)?.[1] ?? -91) };
}

// The audio file of a multipart upload, written into `scratch`.
function uploadedFile(scratch, request, body) {
  const boundary = /boundary=(.+)$/.exec(request.headers["content-type"])[1];
  const start = body.indexOf("\r\n\r\n", body.indexOf('name="file"')) + 4;
  const end = body.indexOf(`\r\n--${boundary}`, start);
  const path = join(scratch, `upload-${Date.now()}-${Math.random().toString(16).slice(2)}.wav`);
  writeFileSync(path, body.subarray(start, end));
  return path;
}

/**
 * The stand-in cloud: registration, the account and transcriptions, each uploaded file answered
 * by `transcribe(path)`. Resolves to {server, base}.
 */
export function startStandInCloud(scratch, transcribe) {
  let base;
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const url = new URL(request.url, "http://127.0.0.1");
      const send = (status, value) => {
        response.writeHead(status, { "content-type": "application/json" });
        response.end(JSON.stringify(value));
      };
      if (request.method === "POST" && url.pathname === "/api/register") {
        return send(200, { install_id: "install-1", litellm_key: "key-1", proxy_base_url: `${base}/proxy`, default_model: "m" });
      }
      if (request.headers.authorization !== "Bearer key-1") return send(401, { error: "unauthorised" });
      if (request.method === "GET" && url.pathname === "/api/me") {
        return send(200, {
          install_id: "install-1",
          spend_display_eur: 1,
          max_display_eur: 100,
          balance_display_eur: 20,
          currency: "EUR",
          markup_multiplier: 1.2,
          default_model: "m",
          low_balance: false,
          out_of_credit: false,
        });
      }
      if (request.method === "POST" && url.pathname === "/proxy/v1/audio/transcriptions") {
        return send(200, await transcribe(uploadedFile(scratch, request, Buffer.concat(chunks))));
      }
      send(404, { error: "not found" });
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      base = `http://127.0.0.1:${server.address().port}`;
      resolve({ server, base });
    }),
  );
}

/** Another input source that hears what plays into sink "voice" (see speechMicrophone). */
export function voiceSource(name, description) {
  execFileSync("pactl", [
    "load-module",
    "module-remap-source",
    "master=voice.monitor",
    `source_name=${name}`,
    `source_properties="device.description='${description}'"`,
  ]);
}

/**
 * The microphone: a null sink's monitor behind a remap source, made the default source (WebKit
 * offers no monitor as a microphone, and the core leaves monitors out). Play into sink "voice".
 */
export function speechMicrophone() {
  execFileSync("pactl", ["load-module", "module-null-sink", "sink_name=voice", "rate=44100", "channels=1"]);
  voiceSource("microphone", "Desk Microphone");
  execFileSync("pactl", ["set-default-source", "microphone"]);
}

const playing = new Set();

/** Plays `wav` on `device` in a loop until stopPlaying. */
export function play(device, wav, volume = 65536) {
  const loop = spawn("sh", ["-c", `while paplay --device=${device} --volume=${volume} "${wav}"; do :; done`], { stdio: "ignore", detached: true });
  playing.add(loop);
  return loop;
}

/** Says `text` with espeak-ng (its file written into `scratch`) into sink "voice", in a loop until stopPlaying. */
export function speakInLoop(scratch, text) {
  const speech = join(scratch, "speech.wav");
  execFileSync("espeak-ng", ["-w", speech, text]);
  return play("voice", speech);
}

export function stopPlaying(loop = undefined) {
  for (const each of loop ? [loop] : [...playing]) {
    playing.delete(each);
    try {
      process.kill(-each.pid);
    } catch {
      // Already gone.
    }
  }
}

/**
 * Waits for the level trace to show sound. One look can fall into a pause of the speech (a trace
 * spans some 20 ms), all the more on a busy machine where the looped speech restarts late.
 */
export async function waitForMovingTrace(driver, timeoutMs = 10_000) {
  let trace = "";
  const moving = async () => {
    trace = await driver.findElement(By.css(".level-trace polyline")).getAttribute("points");
    return new Set(trace.split(" ").map((point) => point.split(",")[1])).size > 2;
  };
  await driver.wait(moving, timeoutMs).catch(() => assert.fail(`the level trace stayed flat: ${trace.slice(0, 200)}`));
}

/**
 * The core's recordings in `dir`: "taliro_companion_<uuid>.wav" (a microphone's), or with `track`
 * "_system" the other side of a meeting.
 */
export function recordingsIn(dir, track = "") {
  const pattern = new RegExp(`^taliro_companion_[0-9a-f-]{36}${track}\\.wav$`);
  return existsSync(dir) ? readdirSync(dir).filter((name) => pattern.test(name)) : [];
}

/** The seconds of audio ffprobe finds in a file; 0 while it cannot read it yet. */
export function durationSeconds(path) {
  const { stdout } = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path], { encoding: "utf8" });
  return Number(stdout.trim()) || 0;
}

/**
 * Waits until the one recording in `dir` that is not among `earlier` holds `seconds` of audio, as
 * its file on disk says: a busy machine may start it or write it late, so it is looked at until
 * `timeoutMs` has passed. Fails as soon as there are two. Answers its path and its length then.
 */
export async function waitForRecording(dir, seconds, { earlier = [], track = "", timeoutMs = 30_000 } = {}) {
  let made = [];
  let held = 0;
  const grown = () => {
    made = recordingsIn(dir, track).filter((name) => !earlier.includes(name));
    held = made.length === 1 ? durationSeconds(join(dir, made[0])) : 0;
    return made.length > 1 || held >= seconds;
  };
  await waitFor(grown, () => `a new recording in ${dir} holds ${seconds} s; ${made.length ? `${made} holds ${held} s` : "there is none"}`, timeoutMs);
  assert.equal(made.length, 1, `one new recording, not ${made.join(", ")}`);
  return { path: join(dir, made[0]), seconds: held };
}

export const button = (text) => By.xpath(`//button[normalize-space()=${JSON.stringify(text)}]`);
export const face = (name) => By.css(`#capture-panel[data-face="${name}"]`);
export const toast = (text) => By.xpath(`//*[@class="toast-text" and normalize-space()=${JSON.stringify(text)}]`);

/** The application window against the stand-in cloud, started and stopped as a test needs it. */
export class CaptureWindow {
  #window;

  constructor({ executable, scratch, cloudBase, screenshotDir }) {
    Object.assign(this, { executable, scratch, cloudBase, screenshotDir });
  }

  get driver() {
    return this.#window.driver;
  }

  /** The application's process. */
  get appPid() {
    return this.#window.appPid;
  }

  async start({ answers = [], dark = false } = {}) {
    const { executable, scratch, cloudBase } = this;
    this.#window = (await openAppWindow({ executable, uiDir, scratch, cloudBase, answers, dark })).window;
    await this.driver.wait(until.elementLocated(By.css("#capture-panel")), 20_000);
    // Transcription needs the cloud credential of the registration.
    await this.driver.wait(until.elementLocated(By.css('[aria-label^="Balance"]')), 20_000);
  }

  async stop() {
    if (this.#window) await this.#window.close();
    this.#window = undefined;
  }

  /** Kills the application outright, as a crash would, and closes what is left of the session. */
  async kill() {
    process.kill(this.#window.appPid, "SIGKILL");
    await this.stop();
  }

  screenshot(name) {
    return saveScreenshot(this.driver, join(this.screenshotDir, `${name}.png`));
  }

  async click(locator) {
    const element = await this.driver.wait(until.elementLocated(locator), 15_000);
    await this.driver.wait(until.elementIsEnabled(element), 15_000);
    await element.click();
  }

  async dismissToasts() {
    for (const close of await this.driver.findElements(By.css('[aria-label="Dismiss"]'))) await close.click().catch(() => {});
  }

  async toastAppears(text, timeout = 60_000) {
    await this.driver.wait(until.elementLocated(toast(text)), timeout);
    await this.dismissToasts();
  }

  transcript() {
    return this.driver.findElement(By.css("#transcript")).getAttribute("value");
  }

  async clearRecording() {
    await this.click(By.css('[aria-label="Discard recording (or save first)"]'));
    await this.click(By.xpath('//*[@role="dialog"]//button[normalize-space()="Discard"]'));
    await this.driver.wait(until.elementLocated(face("idle")), 10_000);
    await this.dismissToasts();
  }
}
