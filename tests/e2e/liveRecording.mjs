// What the window test and the benchmarks of transcription while recording share: the local cloud
// service started beside the window, speech with real pauses for the private PulseAudio
// microphone, live transcription turned on in the page's settings, the live segments as the core
// reports them, and the processor time of the application's processes.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { By, until } from "./capturePage.mjs";
import { bridgeCall } from "./webdriver.mjs";

/**
 * Starts taliro-cloud-local on a free port with a ledger in `dataDir`; resolves to {process, base}
 * once it says where it listens.
 */
export function startLocalService(executable, dataDir, startingBalance = 100) {
  const service = spawn(executable, ["--port", "0", "--data", dataDir, "--starting-balance", String(startingBalance)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let printed = "";
    service.stdout.on("data", (chunk) => {
      printed += chunk;
      const announced = /^listening on (\S+)$/m.exec(printed);
      if (announced) resolve({ process: service, base: announced[1] });
    });
    service.once("exit", (code) => reject(new Error(`taliro-cloud-local ended with ${code} before listening`)));
  });
}

// The samples of the audio file in a multipart upload, decoded by ffmpeg, as a hash: an Ogg file's
// stream serial number differs from one encoding to the next, its decoded audio does not.
function uploadedAudioKey(scratch, contentType, body) {
  const boundary = /boundary=(.+)$/.exec(contentType)[1];
  const start = body.indexOf("\r\n\r\n", body.indexOf('name="file"')) + 4;
  const end = body.indexOf(`\r\n--${boundary}`, start);
  const path = join(scratch, "upload");
  writeFileSync(path, body.subarray(start, end));
  const samples = execFileSync("ffmpeg", ["-v", "error", "-i", path, "-f", "s16le", "-"], { maxBuffer: 1 << 30 });
  return createHash("sha256").update(samples).digest("hex");
}

/**
 * A pass-through to the local service at `serviceBase` that answers audio it has transcribed
 * before with the service's first answer. The recogniser carries what it heard in one request into
 * the next (its running loudness normalisation), so the same audio sent twice may come back a
 * few words apart; through this, the same audio always gives the same text, and a different
 * text means different audio. Resolves to {server, base}.
 */
export function startRepeatableService(serviceBase, scratch) {
  const answers = new Map();
  let base;
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const body = Buffer.concat(chunks);
      const send = ({ status, type, text }) => {
        response.writeHead(status, { "content-type": type });
        response.end(text);
      };
      try {
        const audio = request.url.endsWith("/audio/transcriptions") ? uploadedAudioKey(scratch, request.headers["content-type"], body) : null;
        if (audio && answers.has(audio)) return send(answers.get(audio));
        const headers = Object.fromEntries(["authorization", "content-type"].filter((name) => request.headers[name]).map((name) => [name, request.headers[name]]));
        const answered = await fetch(serviceBase + request.url, { method: request.method, headers, body: ["GET", "HEAD"].includes(request.method) ? undefined : body });
        // The account's proxy address names the service; the application is to come here instead.
        const answer = { status: answered.status, type: answered.headers.get("content-type") ?? "application/json", text: (await answered.text()).replaceAll(serviceBase, base) };
        if (audio && answered.ok) answers.set(audio, answer);
        send(answer);
      } catch (error) {
        send({ status: 502, type: "application/json", text: JSON.stringify({ error: String(error) }) });
      }
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      base = `http://127.0.0.1:${server.address().port}`;
      resolve({ server, base });
    }),
  );
}

/**
 * `sentences` spoken by espeak-ng into one WAV in `scratch`, with `pauseSeconds` of silence after
 * each, so that a recording of it has pauses to cut in. Answers its path and length in seconds.
 */
export function speechWithPauses(scratch, sentences, pauseSeconds = 0.7) {
  const parts = sentences.map((sentence, i) => {
    const part = join(scratch, `sentence-${i}.wav`);
    execFileSync("espeak-ng", ["-v", "en", "-w", part, sentence]);
    return part;
  });
  const speech = join(scratch, "speech-with-pauses.wav");
  const inputs = parts.flatMap((part) => ["-i", part]);
  const padded = parts.map((_, i) => `[${i}:a]apad=pad_dur=${pauseSeconds}[p${i}]`).join(";");
  const joined = parts.map((_, i) => `[p${i}]`).join("");
  execFileSync("ffmpeg", ["-v", "error", "-y", ...inputs, "-filter_complex", `${padded};${joined}concat=n=${parts.length}:v=0:a=1`, speech]);
  return { path: speech, seconds: durationOf(speech) };
}

/** The seconds of audio in a file, by ffprobe. */
export function durationOf(path) {
  return Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path], { encoding: "utf8" }));
}

/** The sample rate and the number of frames of a WAV file, by ffprobe. */
export function wavFrames(path) {
  const stream = execFileSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", path], { encoding: "utf8" });
  const rate = Number(stream.trim());
  return { rate, frames: Math.round(durationOf(path) * rate) };
}

/** Calls a command through the page's bridge; throws with the rejection. */
export async function invokeInPage(driver, name, args = {}) {
  const { ok, failed } = await bridgeCall(driver, "invoke", name, args);
  if (failed !== undefined) throw new Error(`${name} failed: ${JSON.stringify(failed)}`);
  return ok;
}

/**
 * Makes English the transcription language and turns "Transcribe while recording" on in the saved
 * settings, then loads the page again so that it hands them to the core as a start does.
 */
export async function useLiveTranscriptionInEnglish(win) {
  const document = JSON.parse(await invokeInPage(win.driver, "load_app_config"));
  await invokeInPage(win.driver, "save_app_config", { configData: JSON.stringify({ ...document, language: "en", transcribeWhileRecording: true }) });
  await win.driver.navigate().refresh();
  await win.driver.wait(until.elementLocated(By.css('[aria-label^="Balance"]')), 20_000);
  // The page hands the setting over as it starts; handed over here as well, so that a Record
  // pressed next cannot overtake it.
  await invokeInPage(win.driver, "apply_live_transcription_settings", { enabled: true });
}

/** Keeps every "live-transcript-segment" event from now on inside the page, for liveSegments. */
export function followLiveSegments(driver) {
  return driver.executeScript(`
    window.__liveSegments = [];
    window.__TALIRO__.listen("live-transcript-segment", (update) => window.__liveSegments.push(update));`);
}

/** The segments the core reported since followLiveSegments, each in its last state, in order. */
export async function liveSegments(driver) {
  const updates = await driver.executeScript("return window.__liveSegments;");
  const latest = new Map();
  for (const update of updates) latest.set(`${update.track}:${update.index}`, update);
  return [...latest.values()].sort((a, b) => a.track.localeCompare(b.track) || a.index - b.index);
}

/** The credential the page transcribes with, as transcribe_audio's arguments. */
export async function serviceArguments(driver) {
  const { apiKey, endpoint } = await invokeInPage(driver, "cloud_get_credential");
  return { provider: "taliro-cloud", model: "transcribing", apiKey, endpoint, language: "en" };
}

/**
 * Frames `first` to `end` of `wav` as a WAV of their own at `path`, sample for sample, as the
 * core's segment of that stretch holds them.
 */
export function cutFrames(wav, first, end, path) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", wav, "-af", `atrim=start_sample=${first}:end_sample=${end}`, "-c:a", "pcm_s16le", path]);
  return path;
}

/** Processor seconds a process has used, user and system, with its finished children when asked. */
export function cpuSeconds(pid, { children = false } = {}) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const own = Number(fields[11]) + Number(fields[12]);
    return (children ? own + Number(fields[13]) + Number(fields[14]) : own) / 100;
  } catch {
    return 0;
  }
}

function descendantsOf(pid) {
  let text = "";
  try {
    text = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
  } catch {
    return [];
  }
  const children = text === "" ? [] : text.split(/\s+/).map(Number);
  return children.flatMap((child) => [child, ...descendantsOf(child)]);
}

const commandName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

/** The application's own processes: the core, its web process and its network process. */
export function applicationProcesses(appPid) {
  const below = descendantsOf(appPid);
  return {
    core: appPid,
    web: below.find((pid) => commandName(pid).startsWith("WebKitWebProces")),
    network: below.find((pid) => commandName(pid).startsWith("WebKitNetworkPr")),
  };
}
