// The two halves of bench/long_recording/run (see there):
//   record SCRATCH            under with-pulseaudio: the core records the spoken minute
//   measure SCRATCH MINUTES [LOCAL_MINUTES]
//                             repeats it to MINUTES for the stand-in cloud and to LOCAL_MINUTES
//                             (default MINUTES) for the local service, and transcribes each with
//                             each build
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { availableParallelism } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { SCRIPT, wordErrorRate, words } from "./speech.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const app = process.env.AFTER ?? join(root, "build/taliro-companion");
const service = join(root, "build/taliro-cloud-local");
const before = process.env.BEFORE;

const seconds = (file) =>
  Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], { encoding: "utf8" }));

const appEnvironment = (dir) => {
  for (const sub of ["tmp", "runtime", "home", "data"]) mkdirSync(join(dir, sub), { recursive: true });
  return {
    ...process.env,
    HOME: join(dir, "home"),
    XDG_DATA_HOME: join(dir, "data"),
    TMPDIR: join(dir, "tmp"),
    XDG_RUNTIME_DIR: join(dir, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, "no-session-bus")}`,
    TALIRO_SIDECAR_BASE: "http://127.0.0.1:1",
  };
};

// The core's microphone capture, driven over --headless while paplay speaks into the device.
async function record(scratch) {
  const pactl = (...args) => execFileSync("pactl", args, { encoding: "utf8" }).trim();
  pactl("load-module", "module-null-sink", "sink_name=voice", "rate=48000", "channels=2");
  pactl("load-module", "module-remap-source", "master=voice.monitor", "source_name=microphone");
  pactl("set-default-source", "microphone");
  const speech = join(scratch, "espeak.wav");
  execFileSync("espeak-ng", ["-v", "en", "-w", speech, SCRIPT]);

  const core = spawn(app, ["--headless"], { env: appEnvironment(join(scratch, "recorder")), stdio: ["pipe", "pipe", "inherit"] });
  const answers = new Map();
  createInterface({ input: core.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    answers.get(message.id)?.(message);
  });
  let id = 0;
  const request = (cmd, args = {}) =>
    new Promise((done) => {
      answers.set(++id, done);
      core.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  const started = await request("start_microphone_capture");
  if (!started.ok) throw new Error(`the capture did not start: ${JSON.stringify(started)}`);
  execFileSync("paplay", ["--device=voice", speech]);
  const stopped = await request("stop_microphone_capture");
  if (!stopped.ok) throw new Error(`the capture did not stop: ${JSON.stringify(stopped)}`);
  core.stdin.end();
  await new Promise((done) => core.once("exit", done));
  copyFileSync(stopped.ok.path, join(scratch, "minute.wav"));
  writeFileSync(join(scratch, "minute.txt"), SCRIPT);
}

// A stand-in cloud that answers every upload at once and counts them.
async function standInCloud() {
  const received = { uploads: 0, bytes: 0 };
  const server = createServer((req, res) => {
    let size = 0;
    req.on("data", (chunk) => (size += chunk.length));
    req.on("end", () => {
      received.uploads++;
      received.bytes += size;
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ text: "Hallo.", segments: [{ start: 0.5, end: 5, text: "Hallo." }] }));
    });
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { base: `http://127.0.0.1:${server.address().port}`, received, close: () => server.close() };
}

async function localService(dir) {
  const child = spawn(service, ["--port", "0", "--data", dir, "--starting-balance", "100"], { stdio: ["ignore", "pipe", "inherit"] });
  const base = await new Promise((done, fail) => {
    let printed = "";
    child.stdout.on("data", (chunk) => {
      printed += chunk;
      const announced = /^listening on (\S+)$/m.exec(printed);
      if (announced) done(announced[1]);
    });
    child.once("exit", (code) => fail(new Error(`taliro-cloud-local ended with ${code}`)));
  });
  const registered = await (await fetch(`${base}/api/register`, { method: "POST", body: "{}" })).json();
  return { base, key: registered.litellm_key, close: () => child.kill("SIGTERM") };
}

// One transcribe_audio through `invoke`: its wall time, the uploads its progress events counted
// and the transcript (or the error).
function transcribe(executable, dir, file, base, key) {
  const args = {
    provider: "taliro-cloud",
    model: "transcribing",
    apiKey: key,
    filePath: file,
    maxFileSizeMb: 24,
    endpoint: `${base}/v1`,
    language: "en",
  };
  return new Promise((done) => {
    const started = process.hrtime.bigint();
    const child = spawn(executable, ["invoke", "transcribe_audio", JSON.stringify(args)], { env: appEnvironment(dir) });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.once("exit", (code) => {
      const wall = Number(process.hrtime.bigint() - started) / 1e9;
      const totals = [...err.matchAll(/^event transcription-progress (.*)$/gm)].map((m) => JSON.parse(m[1]).total);
      const uploads = totals.length > 0 ? totals[0] : 1;
      done({ wall, uploads, ok: code === 0, result: out.trim() ? JSON.parse(out) : err.trim() });
    });
  });
}

// The recorded minute repeated to about `minutes`, in the same WAV format, with its words.
function repeated(scratch, minutes) {
  const minute = join(scratch, "minute.wav");
  const clip = seconds(minute);
  const repeats = Math.max(1, Math.round((minutes * 60) / clip));
  const file = join(scratch, `speech-${repeats}.wav`);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-stream_loop", String(repeats - 1), "-i", minute, "-c", "copy", file]);
  const reference = Array.from({ length: repeats }, () => words(readFileSync(join(scratch, "minute.txt"), "utf8"))).flat();
  const stream = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=sample_rate,channels,codec_name", "-of", "csv=p=0", file], {
    encoding: "utf8",
  }).trim();
  console.log(
    `recording: ${clip.toFixed(1)} s of espeak-ng speech recorded by the core (${stream}), repeated ${repeats} times: ` +
      `${(seconds(file) / 60).toFixed(1)} min, ${(statSync(file).size / 2 ** 20).toFixed(0)} MiB, ${reference.length} reference words`,
  );
  return { file, reference, audioSeconds: repeats * clip };
}

async function measure(scratch, minutes, localMinutes) {
  const long = repeated(scratch, minutes);

  const builds = [["after", app], ...(before ? [["before", before]] : [])];
  for (const [name, executable] of builds) {
    const cloud = await standInCloud();
    const run = await transcribe(executable, mkdtempSync(join(scratch, `${name}-`)), long.file, cloud.base, "sk-bench");
    cloud.close();
    console.log(
      `${name}, stand-in cloud: ${run.ok ? "ok" : `failed (${JSON.stringify(run.result)})`}, ${cloud.received.uploads} uploads ` +
        `(${(cloud.received.bytes / 2 ** 20).toFixed(1)} MiB in all), ${run.wall.toFixed(1)} s`,
    );
  }
  const spoken = localMinutes === minutes ? long : repeated(scratch, localMinutes);
  for (const [name, executable] of builds) {
    const local = await localService(mkdtempSync(join(scratch, `service-${name}-`)));
    const run = await transcribe(executable, mkdtempSync(join(scratch, `${name}-`)), spoken.file, local.base, local.key);
    local.close();
    const rate = run.ok
      ? `word error rate ${(100 * wordErrorRate(spoken.reference, words(run.result.text))).toFixed(1)} %`
      : `failed: ${JSON.stringify(run.result)}`;
    console.log(
      `${name}, local service: ${run.uploads} uploads, ${run.wall.toFixed(1)} s (${((run.wall * 60) / spoken.audioSeconds).toFixed(1)} s per audio minute), ${rate}`,
    );
    const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
    // The processors it may run on, which taskset can make fewer than the machine's.
    console.log(`  on ${availableParallelism()} processors, load during the run: ${load}`);
  }
}

const [mode, scratch, minutes, localMinutes] = process.argv.slice(2);
if (mode === "record") await record(scratch);
else if (mode === "measure") await measure(scratch, Number(minutes), Number(localMinutes ?? minutes));
else throw new Error("usage: long_recording.mjs record|measure SCRATCH [MINUTES [LOCAL_MINUTES]]");
