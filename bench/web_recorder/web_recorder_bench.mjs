// The web view's recorder streaming to the core, measured in the real window with the core's
// microphone turned off (TALIRO_CORE_MICROPHONE=off) and a private PulseAudio microphone playing
// espeak-ng speech:
// 1. a recording of SECONDS through the capture panel, then a SIGKILL of the application: the
//    processor time of the core and of the web process meanwhile, and what the file keeps;
// 2. a recording of MINUTES at 48 kHz sent to the core through the page's bridge as fast as it
//    goes, one second a piece as the recorder sends them: the core's processor time per piece, and
//    then the stop (the last part second and finish_streamed_recording) of that long file;
// 3. the panel's own Stop of a short recording, until the recording is ready.
// Run by bench/web_recorder/run.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CaptureWindow, button, face, sleep, speakInLoop, speechMicrophone, startStandInCloud, stopPlaying, until } from "../../tests/e2e/capturePage.mjs";

const [secondsText = "60", minutesText = "60"] = process.argv.slice(2);
const recordSeconds = Number(secondsText);
const minutes = Number(minutesText);
const RATE = 48_000;

process.env.TALIRO_CORE_MICROPHONE = "off";
const scratch = mkdtempSync(join(tmpdir(), "taliro-web-recorder-bench-"));
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
const recordingsDir = join(process.env.TMPDIR, `taliro-companion-${process.getuid()}`);
const recordings = () => (existsSync(recordingsDir) ? readdirSync(recordingsDir).filter((name) => name.endsWith(".wav")) : []);

// Processor seconds the process has used, user and system together (clock ticks of 1/100 s).
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

function descendantsOf(pid) {
  const text = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
  const children = text === "" ? [] : text.split(/\s+/).map(Number);
  return children.flatMap((child) => [child, ...descendantsOf(child)]);
}

const webProcessOf = (app) => descendantsOf(app).find((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces"));

function durationSeconds(path) {
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "json", path], { encoding: "utf8" }));
  return Number(probe.format.duration);
}

const percent = (cpu, seconds) => `${((100 * cpu) / seconds).toFixed(2)} % of one core`;

const cloud = await startStandInCloud(scratch, async () => ({ text: "", segments: [] }));
const win = new CaptureWindow({ executable: process.env.TALIRO_EXECUTABLE, scratch, cloudBase: cloud.base, screenshotDir: scratch });
speechMicrophone();
const speaker = speakInLoop(scratch, "The quarterly numbers look good. Let us meet again on Thursday.");

try {
  // 1. Recording through the panel, then killed.
  await win.start();
  const app = win.appPid;
  const web = webProcessOf(app);
  const idleStart = { app: cpuSeconds(app), web: cpuSeconds(web) };
  await sleep(10_000);
  const idle = { app: cpuSeconds(app) - idleStart.app, web: cpuSeconds(web) - idleStart.web };
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 15_000);
  const started = Date.now();
  const before = { app: cpuSeconds(app), web: cpuSeconds(web) };
  await sleep(recordSeconds * 1000);
  const spent = { app: cpuSeconds(app) - before.app, web: cpuSeconds(web) - before.web };
  const [name] = recordings();
  const recorded = (Date.now() - started) / 1000;
  await win.kill();
  console.log(`recording of ${recorded.toFixed(1)} s through the panel, killed with SIGKILL:`);
  console.log(`  kept ${durationSeconds(join(recordingsDir, name)).toFixed(2)} s`);
  console.log(`  core process: ${spent.app.toFixed(2)} s of processor time, ${percent(spent.app, recordSeconds)} (idle: ${percent(idle.app, 10)})`);
  console.log(`  web process (capture, level trace, encoding and sending): ${percent(spent.web, recordSeconds)} (idle: ${percent(idle.web, 10)})`);
  rmSync(join(recordingsDir, name));

  // 2. A long recording sent piece by piece through the bridge, then its stop.
  await win.start();
  await win.driver.manage().setTimeouts({ script: 1_800_000 });
  const core = win.appPid;
  const page = webProcessOf(core);
  const pieces = minutes * 60;
  const cpuBefore = { core: cpuSeconds(core), page: cpuSeconds(page) };
  const timing = await win.driver.executeAsyncScript(
    `const [pieces, rate, done] = arguments;
    (async () => {
      // One second of a quiet tone: varied samples, as a microphone gives.
      const samples = new Int16Array(rate);
      for (let i = 0; i < rate; i++) samples[i] = Math.round(3000 * Math.sin(i / 7) + 500 * Math.sin(i / 3.1));
      const bytes = new Uint8Array(samples.buffer);
      // Encoded for every piece, as the recorder does (btoa in pieces where there is no toBase64).
      const encode = (piece) => {
        if (typeof piece.toBase64 === "function") return piece.toBase64();
        let text = "";
        for (let at = 0; at < piece.length; at += 3 * 8192) text += btoa(String.fromCharCode(...piece.subarray(at, at + 3 * 8192)));
        return text;
      };
      const invoke = window.__TALIRO__.invoke;
      const { path } = await invoke("start_streamed_recording", { sampleRate: rate });
      const sendStarted = performance.now();
      for (let sequence = 0; sequence < pieces - 1; sequence++) await invoke("append_streamed_recording", { path, sequence, pcmBase64: encode(bytes) });
      const sent = performance.now();
      // The stop: the part second still in hand, then the file closed.
      await invoke("append_streamed_recording", { path, sequence: pieces - 1, pcmBase64: encode(bytes.subarray(0, rate)) });
      const finished = await invoke("finish_streamed_recording", { path });
      return { path, sendMs: sent - sendStarted, stopMs: performance.now() - sent, durationMs: finished.durationMs };
    })().then(done, (error) => done({ error: String(error && error.message || JSON.stringify(error)) }));`,
    pieces,
    RATE,
  );
  assert.equal(timing.error, undefined, timing.error);
  const coreCpu = cpuSeconds(core) - cpuBefore.core;
  const pageCpu = cpuSeconds(page) - cpuBefore.page;
  console.log(`${minutes} minutes at ${RATE / 1000} kHz mono sent as ${pieces} pieces of a second through the bridge:`);
  console.log(`  ${(timing.sendMs / 1000).toFixed(1)} s of wall time, ${(timing.sendMs / (pieces - 1)).toFixed(2)} ms a piece`);
  console.log(`  core process: ${((1000 * coreCpu) / pieces).toFixed(2)} ms of processor time a piece, so ${percent(coreCpu / pieces, 1)} while recording`);
  console.log(`  web process (encoding and sending): ${((1000 * pageCpu) / pieces).toFixed(2)} ms a piece, ${percent(pageCpu / pieces, 1)}`);
  console.log(`  stop of the ${(timing.durationMs / 60_000).toFixed(1)}-minute file (last part second, finish): ${timing.stopMs.toFixed(0)} ms`);
  rmSync(timing.path);

  // 3. The panel's Stop, until the recording is ready.
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 15_000);
  await sleep(5000);
  const stopMs = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const stop = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Stop");
    const started = performance.now();
    stop.click();
    const check = () => document.querySelector('#capture-panel[data-face="ready"]') ? done(performance.now() - started) : requestAnimationFrame(check);
    check();`);
  console.log(`the panel's Stop of a 5 s recording until it is ready: ${stopMs.toFixed(0)} ms`);
} finally {
  await win.stop();
  stopPlaying(speaker);
  cloud.server.close();
  rmSync(scratch, { recursive: true, force: true });
}
