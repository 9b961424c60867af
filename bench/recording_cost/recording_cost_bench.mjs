// The processor cost of recording in the real window: the core records the private PulseAudio
// microphone (espeak-ng speech in real time) while the local cloud service transcribes it live.
// Prints the processor use of the core (with the ffmpeg runs it waited for), its web process and
// its network process, and apart from them the local service's, for each of:
//   idle               the window open, nothing recorded;
//   recorder           the core's capture and live transcription started through the bridge
//                      alone, nothing drawn: the recorder's own share;
//   + level polling    the same with the page asking for the level as often as the panel does;
//   panel              SECONDS of a recording made with the capture panel's Record button, the
//                      level trace and the live transcript shown: what a user's recording costs;
//   - dot animation    the same recording with the recording dot's animation stopped;
//   - trace drawing    and the level trace hidden as well;
// each but the panel for PART_SECONDS; then saves a sequence of screenshots of the recording face,
// to look at the trace.
// Run by bench/recording_cost/run.
import { readFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { CaptureWindow, button, face, play, sleep, speechMicrophone, stopPlaying, until } from "../../tests/e2e/capturePage.mjs";
import {
  applicationProcesses,
  cpuSeconds,
  followLiveSegments,
  invokeInPage,
  liveSegments,
  serviceArguments,
  speechWithPauses,
  startLocalService,
  useLiveTranscriptionInEnglish,
} from "../../tests/e2e/liveRecording.mjs";
import { saveScreenshot } from "../../tests/e2e/webdriver.mjs";
import { SENTENCES } from "../long_recording/speech.mjs";

const [secondsText = "60", partText = "30", screenshotDir] = process.argv.slice(2);
const panelSeconds = Number(secondsText);
const partSeconds = Number(partText);
const root = resolve(new URL("../..", import.meta.url).pathname);

// How often the panel asks the core for the level, as the page's source says.
const pollMs = Number(/const LEVEL_POLL_MS = (\d+);/.exec(readFileSync(join(root, "ui/src/capture/coreMicrophoneRecorder.ts"), "utf8"))[1]);

const scratch = mkdtempSync(join(tmpdir(), "taliro-recording-cost-"));
process.env.TMPDIR = join(scratch, "tmp");
mkdirSync(process.env.TMPDIR);
mkdirSync(screenshotDir, { recursive: true });

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const service = await startLocalService(join(root, "build/taliro-cloud-local"), join(scratch, "service"));
const win = new CaptureWindow({ executable: process.env.TALIRO_EXECUTABLE, scratch, cloudBase: service.base, screenshotDir });
speechMicrophone();
const speaker = play("voice", speechWithPauses(scratch, SENTENCES).path);

// The processor time of each process over the next `seconds`, printed as one line in % of one
// core; answers the application's own share.
async function measure(label, processes, seconds = partSeconds) {
  const percent = (cpu) => `${((100 * cpu) / seconds).toFixed(1).padStart(5)} %`;
  const sample = () => ({
    core: cpuSeconds(processes.core, { children: true }),
    ffmpeg: cpuSeconds(processes.core, { children: true }) - cpuSeconds(processes.core),
    web: cpuSeconds(processes.web),
    network: cpuSeconds(processes.network),
    service: cpuSeconds(service.process.pid),
  });
  const first = sample();
  await sleep(seconds * 1000);
  const last = sample();
  const spent = Object.fromEntries(Object.keys(first).map((key) => [key, last[key] - first[key]]));
  const own = spent.core + spent.web + spent.network;
  console.log(
    `${label.padEnd(16)} application ${percent(own)}: core ${percent(spent.core)} (its ffmpeg runs ${percent(spent.ffmpeg)}), ` +
      `web ${percent(spent.web)}, network ${percent(spent.network)}; local service ${percent(spent.service)}; load ${load()}`,
  );
  return own / seconds;
}

try {
  await win.start();
  await useLiveTranscriptionInEnglish(win);
  await win.driver.manage().setTimeouts({ script: 600_000 });
  const processes = applicationProcesses(win.appPid);
  const environ = readFileSync(`/proc/${processes.web}/environ`, "utf8").split("\0");
  const painting = environ.includes("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1") ? "on the processor (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1)" : "through OpenGL";
  console.log(`${availableParallelism()} processors, Xvfb ${process.env.DISPLAY}, the web view painting ${painting}; level asked every ${pollMs} ms`);

  await sleep(5000);
  await measure("idle", processes);

  // The recorder alone, then with the level asked for as the panel asks.
  const started = await invokeInPage(win.driver, "start_microphone_capture", { source: null });
  await invokeInPage(win.driver, "start_live_transcription", {
    path: started.path,
    track: "microphone",
    startedAtEpochMs: started.startedAtEpochMs,
    ...(await serviceArguments(win.driver)),
  });
  await measure("recorder", processes);
  await win.driver.executeScript(`window.__levelPolling = setInterval(() => window.__TALIRO__.invoke("microphone_level", {}), ${pollMs});`);
  await measure("+ level polling", processes);
  await win.driver.executeScript("clearInterval(window.__levelPolling);");
  await invokeInPage(win.driver, "stop_microphone_capture");
  // Finished, so that none of its segments is still sent while the panel records.
  await invokeInPage(win.driver, "finish_live_transcription", { path: started.path });
  await invokeInPage(win.driver, "delete_temp_audio", { path: started.path });

  // A recording through the panel, as a user makes it.
  await followLiveSegments(win.driver);
  await win.click(button("Record"));
  await win.driver.wait(until.elementLocated(face("recording")), 15_000);
  const share = await measure(`panel (${panelSeconds} s)`, processes, panelSeconds);
  const done = (await liveSegments(win.driver)).filter((segment) => segment.state === "done").length;
  console.log(`  ${done} live segment(s) transcribed meanwhile; goal at most 10 % for the application: ${share <= 0.1 ? "met" : "not met"}`);
  await win.driver.executeScript(`
    window.__benchStyle = document.createElement("style");
    window.__benchStyle.textContent = ".recording-dot { animation: none !important; }";
    document.head.append(window.__benchStyle);`);
  await measure("- dot animation", processes);
  await win.driver.executeScript(`window.__benchStyle.textContent += " .level-trace { display: none !important; }";`);
  await measure("- trace drawing", processes);
  await win.driver.executeScript("window.__benchStyle.remove();");
  // Each screenshot waits for two frames and a little more: the sequence shows the trace about
  // every half second.
  for (let i = 0; i < 10; i++) await saveScreenshot(win.driver, join(screenshotDir, `recording-trace-${i}.png`));
  await win.click(button("Stop"));
  await win.driver.wait(until.elementLocated(face("ready")), 30_000);
  await win.clearRecording();
} finally {
  await win.stop();
  stopPlaying(speaker);
  service.process.kill("SIGTERM");
  rmSync(scratch, { recursive: true, force: true });
}
