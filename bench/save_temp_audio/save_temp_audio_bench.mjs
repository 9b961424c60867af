// Hands a 100 MB recording to save_temp_audio as base64, the way the page does, and reports the
// time and the peak memory each process needed beyond what it held before: the core alone over
// --headless, then the window (core and web process) with the page encoding the bytes itself.
// Run by bench/save_temp_audio/run, under tests/services/with-display.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { readFileSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { openWindow } from "../../tests/e2e/webdriver.mjs";

const [executable, uiDir, megabytesText = "100"] = process.argv.slice(2);
assert.ok(executable && uiDir, "usage: save_temp_audio_bench.mjs EXECUTABLE UI_DIR [MEGABYTES]");
const bytes = Number(megabytesText) * 1_000_000;
const MIB = 1024 * 1024;

// One "Name:  N kB" figure of /proc/PID/status, in bytes.
function status(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) * 1024;
}

// Processor seconds the process has used, user and system together (clock ticks of 1/100 s).
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Forgets a process's peak resident size, so that the next peak is this measurement's.
function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

function childrenOf(pid) {
  const text = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
  return text === "" ? [] : text.split(/\s+/).map(Number);
}

function descendantsOf(pid) {
  return childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
}

function commandOf(pid) {
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

function recording() {
  // Varied bytes, as compressed audio is; the content does not matter to base64 otherwise.
  const data = Buffer.alloc(bytes);
  let state = 0x12345678;
  for (let i = 0; i < bytes; i += 4) {
    state = (state * 1664525 + 1013904223) >>> 0;
    data.writeUInt32LE(state, i);
  }
  return data;
}

// Wall time suffers from whatever else the machine runs; processor time much less.
function report(label, seconds, cpu, extraBytes) {
  console.log(
    `${label}: ${seconds.toFixed(2)} s (${cpu.toFixed(2)} s of processor time), ` +
      `${(extraBytes / MIB).toFixed(0)} MiB above its resting size (${(extraBytes / bytes).toFixed(2)}× the recording)`,
  );
}

function checkSaved(path) {
  assert.equal(statSync(path).size, bytes, `${path} does not hold the whole recording`);
  unlinkSync(path);
}

async function headless() {
  const core = spawn(executable, ["--headless"], { stdio: ["pipe", "pipe", "inherit"] });
  const answers = createInterface({ input: core.stdout });
  // The answer to call `id`; event lines (the start-up registration's among them) are passed over.
  const answer = (id) =>
    new Promise((resolve) => {
      const take = (line) => {
        const parsed = JSON.parse(line);
        if (parsed.id !== id) return;
        answers.off("line", take);
        resolve(parsed);
      };
      answers.on("line", take);
    });
  const ready = answer(0);
  core.stdin.write(`{"id":0,"cmd":"list_history","args":{}}\n`);
  await ready;

  const line = `{"id":1,"cmd":"save_temp_audio","args":{"audioBase64":"${recording().toString("base64")}","extension":"m4a"}}\n`;
  const resting = status(core.pid, "VmRSS");
  resetPeak(core.pid);
  const cpuBefore = cpuSeconds(core.pid);
  const started = process.hrtime.bigint();
  const answered = answer(1);
  core.stdin.write(line);
  const saved = await answered;
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  report("core alone (--headless, line read from standard input)", seconds, cpuSeconds(core.pid) - cpuBefore, status(core.pid, "VmHWM") - resting);
  assert.ok(saved.ok, JSON.stringify(saved).slice(0, 300));
  checkSaved(saved.ok);
  core.stdin.end();
  await new Promise((resolve) => core.on("exit", resolve));
}

function pageScript() {
  const esbuild = createRequire(join(uiDir, "package.json"))("esbuild");
  const { outputFiles } = esbuild.buildSync({
    entryPoints: [join(uiDir, "src", "capture", "base64.ts")],
    bundle: true,
    format: "iife",
    globalName: "TaliroBase64",
    target: "es2022",
    write: false,
  });
  return `${outputFiles[0].text}\nwindow.TaliroBase64 = TaliroBase64;`;
}

async function windowed() {
  const window = await openWindow({ executable, uiDir, scriptTimeoutMs: 600_000 });
  try {
    const { driver } = window;
    await driver.executeScript(pageScript());
    // The recording as the recorder hands it over: bytes in the page.
    await driver.executeScript(`
      const data = new Uint8Array(${bytes});
      let state = 0x12345678;
      const words = new Uint32Array(data.buffer);
      for (let i = 0; i < words.length; i++) { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; words[i] = state; }
      window.benchRecording = data;`);
    const driverPid = Number(readFileSync(`/proc/${process.pid}/task/${process.pid}/children`, "utf8").trim().split(/\s+/)[0]);
    const app = childrenOf(driverPid).find((pid) => commandOf(pid).startsWith("taliro"));
    const web = descendantsOf(app).find((pid) => commandOf(pid).startsWith("WebKitWebProces"));
    assert.ok(app && web, "the window's processes were not found");
    const resting = { app: status(app, "VmRSS"), web: status(web, "VmRSS") };
    resetPeak(app);
    resetPeak(web);
    const cpuBefore = { app: cpuSeconds(app), web: cpuSeconds(web) };
    const timing = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const native = typeof Uint8Array.prototype.toBase64 === "function";
      const started = performance.now();
      const text = TaliroBase64.bytesToBase64(window.benchRecording);
      const encoded = performance.now();
      window.__TALIRO__.invoke("save_temp_audio", { audioBase64: text, extension: "m4a" }).then(
        (path) => done({ path, native, encodeMs: encoded - started, saveMs: performance.now() - encoded }),
        (failure) => done({ failure: JSON.stringify(failure) }));`);
    assert.equal(timing.failure, undefined, timing.failure);
    console.log(`page: base64 of the recording (${timing.native ? "native toBase64" : "btoa in pieces"}) in ${(timing.encodeMs / 1000).toFixed(2)} s`);
    report("window, core process (bridge, JSON, decode, write)", timing.saveMs / 1000, cpuSeconds(app) - cpuBefore.app, status(app, "VmHWM") - resting.app);
    report("window, web process (encode and send)", (timing.encodeMs + timing.saveMs) / 1000, cpuSeconds(web) - cpuBefore.web, status(web, "VmHWM") - resting.web);
    checkSaved(timing.path);
  } finally {
    await window.close();
  }
}

console.log(`recording of ${bytes / 1_000_000} MB (${(bytes / MIB).toFixed(1)} MiB)`);
await headless();
await windowed();
