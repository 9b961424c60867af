// The live mode of bench/long_recording/run (see there): the core records MINUTES of espeak-ng
// speech played in real time into the private PulseAudio microphone, in the real window, while
// the local cloud service transcribes it live; BUSY processes of `yes` run beside it. Prints the
// live text's progress each minute, the stop-to-transcript time, the WAV's length against the
// time recorded, the word error rate of the live transcript against that of the after-Stop path
// on the same WAV, and the processor use of the application's processes and of the service.
// Usage (under with-display, with-keyring and with-pulseaudio): live_recording.mjs MINUTES BUSY SCREENSHOTS
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { CaptureWindow, button, face, recordingsIn, sleep, speechMicrophone, until } from "../../tests/e2e/capturePage.mjs";
import {
  applicationProcesses,
  cpuSeconds,
  durationOf,
  followLiveSegments,
  invokeInPage,
  liveSegments,
  serviceArguments,
  speechWithPauses,
  startLocalService,
  useLiveTranscriptionInEnglish,
  wavFrames,
} from "../../tests/e2e/liveRecording.mjs";
import { saveScreenshot } from "../../tests/e2e/webdriver.mjs";
import { SENTENCES, SCRIPT, wordErrorRate, words } from "./speech.mjs";

const [minutesText = "20", busyText = "0", screenshotDir] = process.argv.slice(2);
const minutes = Number(minutesText);
const busy = Number(busyText);
const root = resolve(new URL("../..", import.meta.url).pathname);

const scratch = mkdtempSync(join(tmpdir(), "taliro-live-recording-"));
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
mkdirSync(screenshotDir, { recursive: true });
const recordingsDir = join(process.env.TMPDIR, `taliro-companion-${process.getuid()}`);

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const clock = (ms) => `${Math.floor(ms / 60_000)}:${String(Math.floor((ms % 60_000) / 1000)).padStart(2, "0")}`;

const service = await startLocalService(join(root, "build/taliro-cloud-local"), join(scratch, "service"));
const win = new CaptureWindow({ executable: process.env.TALIRO_EXECUTABLE, scratch, cloudBase: service.base, screenshotDir });
speechMicrophone();
const speech = speechWithPauses(scratch, SENTENCES);
const repeats = Math.max(1, Math.round((minutes * 60) / speech.seconds));
const loops = Array.from({ length: busy }, () => spawn("sh", ["-c", "yes >/dev/null"], { stdio: "ignore", detached: true }));

// Plays the speech `repeats` times in a row into the microphone, in real time.
const playAll = () =>
  new Promise((done, fail) => {
    const player = spawn("sh", ["-c", `for i in $(seq ${repeats}); do paplay --device=voice "${speech.path}" || exit 1; done`], { stdio: "ignore" });
    player.once("exit", (code) => (code === 0 ? done() : fail(new Error(`paplay ended with ${code}`))));
  });

try {
  await win.start();
  await useLiveTranscriptionInEnglish(win);
  await win.driver.manage().setTimeouts({ script: 3_600_000 });
  const processes = applicationProcesses(win.appPid);
  const sample = () => ({
    application: cpuSeconds(processes.core, { children: true }) + cpuSeconds(processes.web) + cpuSeconds(processes.network),
    service: cpuSeconds(service.process.pid),
  });
  console.log(
    `live mode: ${repeats} × ${speech.seconds.toFixed(1)} s of espeak-ng speech (${((repeats * speech.seconds) / 60).toFixed(1)} min) on ` +
      `${availableParallelism()} processors, ${busy} busy loop(s) beside it; load at the start ${load()}`,
  );

  await followLiveSegments(win.driver);
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 15_000);
  const recordingShown = Date.now();
  const atStart = sample();
  const played = playAll();
  let finished = false;
  void played.finally(() => (finished = true));

  // Once a minute: how far the live text has come, and what the page says of its lag.
  let furthestLag = "";
  let lagShot = false;
  for (let next = recordingShown + 60_000; !finished; next += 60_000) {
    while (!finished && Date.now() < next) await sleep(500);
    const segments = await liveSegments(win.driver);
    const done = segments.filter((segment) => segment.state === "done");
    const lag = await win.driver.executeScript("return document.querySelector('.live-lag')?.textContent ?? '';");
    if (lag && !lagShot) {
      await saveScreenshot(win.driver, join(screenshotDir, "live-transcript-lagging.png"));
      lagShot = true;
    }
    if (lag) furthestLag = lag;
    console.log(
      `  ${clock(Date.now() - recordingShown)} recorded: ${done.length} of ${segments.length} segments transcribed, up to ${clock(1000 * (done.at(-1)?.end ?? 0))}; ` +
        `${lag || "no lag shown"}; load ${load()}`,
    );
  }
  await played;
  await sleep(1000);

  const atStop = sample();
  const stopped = Date.now();
  const waiting = (await liveSegments(win.driver)).filter((segment) => segment.state !== "done");
  await win.click(button("Stop & Transcribe"));
  await win.toastAppears("Transcription complete", 3_600_000);
  const stopToTranscript = (Date.now() - stopped) / 1000;
  const atTranscript = sample();
  const transcript = await win.transcript();

  const [name] = recordingsIn(recordingsDir);
  const wav = join(recordingsDir, name);
  const recordedSeconds = (stopped - recordingShown) / 1000;
  const segments = await liveSegments(win.driver);
  const reference = Array.from({ length: repeats }, () => words(SCRIPT)).flat();
  console.log(`stop to transcript: ${stopToTranscript.toFixed(1)} s; at Stop ${waiting.length} segment(s) were still without text (${waiting.map((s) => (s.end - s.start).toFixed(1)).join(", ") || "none"} s)`);
  console.log(`  the open segment closed at Stop held ${(segments.at(-1).end - segments.at(-1).start).toFixed(1)} s; ${segments.length} segments in all`);
  const { rate, frames } = wavFrames(wav);
  const tiled = segments.every((segment, i) => Math.round(segment.start * rate) === (i === 0 ? 0 : Math.round(segments[i - 1].end * rate)));
  const complete = tiled && Math.round(segments.at(-1).end * rate) === frames && segments.every((segment) => segment.state === "done");
  console.log(`the segments ${complete ? "tile the whole WAV, every one transcribed" : "DO NOT tile the WAV or lack text"}`);
  console.log(`the WAV holds ${durationOf(wav).toFixed(2)} s; recorded for ${recordedSeconds.toFixed(2)} s by the wall clock (from the recording face to Stop)`);
  console.log(`furthest lag the page showed: ${furthestLag || "none"}`);
  console.log(
    `processor use while recording, in % of one core: application ${((100 * (atStop.application - atStart.application)) / recordedSeconds).toFixed(1)} %, ` +
      `local service ${((100 * (atStop.service - atStart.service)) / recordedSeconds).toFixed(1)} %; ` +
      `from Stop to transcript: application ${(atTranscript.application - atStop.application).toFixed(1)} s, service ${(atTranscript.service - atStop.service).toFixed(1)} s of processor time`,
  );

  const liveRate = `${(100 * wordErrorRate(reference, words(transcript))).toFixed(1)} %`;
  if (busy > 0) {
    // Beside busy loops the after-Stop path would take longer than the recording; the quiet run has it.
    console.log(`word error rate over ${reference.length} words: live ${liveRate}; load at the end ${load()}`);
  } else {
    // The after-Stop path on the same WAV, for its word error rate.
    const afterStopStarted = Date.now();
    const afterStop = await invokeInPage(win.driver, "transcribe_audio", { ...(await serviceArguments(win.driver)), filePath: wav, maxFileSizeMb: 24 });
    const afterStopSeconds = (Date.now() - afterStopStarted) / 1000;
    console.log(
      `word error rate over ${reference.length} words: live ${liveRate}, ` +
        `after Stop ${(100 * wordErrorRate(reference, words(afterStop.text))).toFixed(1)} % (which took ${afterStopSeconds.toFixed(1)} s); load at the end ${load()}`,
    );
  }
  await win.clearRecording();
} finally {
  for (const loop of loops) process.kill(-loop.pid);
  await win.stop();
  service.process.kill("SIGTERM");
  rmSync(scratch, { recursive: true, force: true });
}
