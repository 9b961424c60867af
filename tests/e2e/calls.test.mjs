// Another application's call offered for recording in the real window: the banner, and the desktop
// notification that stands in for it while the window is out of sight, each starting a meeting
// recording with both tracks. parecord on a private PulseAudio server, dressed by its properties as
// a calls app, holds the call; a stand-in notification server on the display's session bus gets
// the notifications and presses their buttons, and dunst shows one for its screenshot. Saves
// screenshots of the banner, light and dark, and of the whole display with dunst's notification.
// Run under tests/services/with-display, with-keyring and with-pulseaudio.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { By, CaptureWindow, button, face, play, recordingsIn, startStandInCloud, stopPlaying, until, waitForRecording } from "./capturePage.mjs";
import { bridgeCall, waitFor } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && screenshotDir && process.env.PULSE_SERVER, "TALIRO_EXECUTABLE, TALIRO_SCREENSHOT_DIR and PULSE_SERVER must be set");
assert.ok(process.env.XDG_DATA_HOME, "run under tests/services/with-display");

const scratch = mkdtempSync(join(tmpdir(), "taliro-calls-"));
const recordingsDir = join(tmpdir(), `taliro-companion-${process.getuid()}`);
mkdirSync(screenshotDir, { recursive: true });
const APP_ID = "com.mervantis.taliro-companion";
const RECORDING_WAITS = "A recording is waiting to be transcribed or discarded.";
// A calls app counts once its stream has lasted 10 s; a busy machine adds its own delays.
const OFFER_WAIT_MS = 60_000;

const meetingBadge = By.xpath('//*[@class="badge" and normalize-space()="Meeting"]');
const banner = (title) => By.xpath(`//*[contains(@class, "call-offer")]//strong[normalize-space()=${JSON.stringify(title)}]`);
const usingMicrophone = (name) => `${name} is using your microphone`;

const calls = new Set();

/** A call in another application: parecord recording the microphone, dressed as `binary` named `name`. */
function callIn(binary, name) {
  const call = spawn(
    "parecord",
    ["--device=microphone", `--property=application.process.binary=${binary}`, `--property=application.name=${name}`, join(scratch, `${binary}.wav`)],
    { stdio: "ignore" },
  );
  calls.add(call);
  return call;
}

function hangUp(call) {
  calls.delete(call);
  call.kill();
}

/** Ends every call still held, so that none carries over into the next application's start. */
function hangUpAll() {
  for (const call of [...calls]) hangUp(call);
}

/**
 * The desktop around the window (desktop_stand_in.py): a notification server that writes down
 * what it gets and presses buttons when told, and another application's window to take the focus.
 */
class DesktopStandIn {
  events = [];
  #process;

  async start() {
    // Debian's python3-gi belongs to the system's Python, whatever else the path offers.
    this.#process = spawn("/usr/bin/python3", [join(dirname(fileURLToPath(import.meta.url)), "desktop_stand_in.py")], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    let pending = "";
    this.#process.stdout.on("data", (chunk) => {
      const lines = (pending + chunk).split("\n");
      pending = lines.pop();
      for (const line of lines) if (line) this.events.push(JSON.parse(line));
    });
    await waitFor(() => this.events.some((event) => event.ready), "the stand-in notification server owns its name");
  }

  /** The first notification after the `since`-th event that `matches`, once it has come. */
  async notification(matches, since) {
    let found;
    const seen = () => (found = this.events.slice(since).find((event) => event.notify && matches(event.notify))?.notify);
    await waitFor(seen, () => `a notification came; the desktop got ${JSON.stringify(this.events.slice(since))}`, OFFER_WAIT_MS);
    return found;
  }

  async waitFor(expected, since, what) {
    const matches = (event) => Object.entries(expected).every(([key, value]) => event[key] === value);
    await waitFor(() => this.events.slice(since).some(matches), () => `${what}; the desktop got ${JSON.stringify(this.events.slice(since))}`);
  }

  #order(order) {
    this.#process.stdin.write(`${JSON.stringify(order)}\n`);
  }

  /** Another application's window comes to the front, so that the window under test is out of sight. */
  async takeFocus() {
    const since = this.events.length;
    this.#order({ takeFocus: true });
    await this.waitFor({ focus: "in" }, since, "the other application's window has the focus");
  }

  press(notification, action) {
    const key = notification.actions[notification.actions.indexOf(action) - 1];
    assert.ok(key, `the notification has no button "${action}": ${JSON.stringify(notification.actions)}`);
    this.#order({ press: notification.id, action: key });
  }

  /** Gives the notification service up, so that a real notification daemon can take it. */
  async leave() {
    const since = this.events.length;
    this.#order({ leave: true });
    await this.waitFor({ left: true }, since, "the stand-in gave the notification service up");
    await waitFor(() => !notificationServiceOwned(), "no one owns the notification service");
  }

  async stop() {
    if (!this.#process) return;
    const ended = new Promise((resolve) => this.#process.once("exit", resolve));
    this.#process.stdin.end();
    await ended;
    this.#process = undefined;
  }
}

function notificationServiceOwned() {
  const answer = execFileSync("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus",
    "org.freedesktop.DBus.NameHasOwner",
    "string:org.freedesktop.Notifications",
  ]);
  return answer.toString().includes("boolean true");
}

/** Whether an X window of that name is on show, as xwininfo lists the display's windows. */
function windowShown(name) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"]).toString();
  const id = new RegExp(`^\\s*(0x[0-9a-f]+) "${name}"`, "m").exec(tree)?.[1];
  return id !== undefined && execFileSync("xwininfo", ["-id", id]).toString().includes("IsViewable");
}

let win;
let driver;
let cloudServer;
const desktop = new DesktopStandIn();

before(async () => {
  const cloudService = await startStandInCloud(scratch, () => Promise.resolve({ text: "", segments: [] }));
  cloudServer = cloudService.server;
  win = new CaptureWindow({ executable, scratch, cloudBase: cloudService.base, screenshotDir });
  // The microphone hears a tone and the default output plays another, so that both tracks of a
  // meeting carry sound.
  execFileSync("pactl", ["load-module", "module-null-sink", "sink_name=voice", "rate=44100", "channels=1"]);
  execFileSync("pactl", ["load-module", "module-remap-source", "master=voice.monitor", "source_name=microphone"]);
  execFileSync("pactl", ["set-default-source", "microphone"]);
  const tone = join(scratch, "tone.wav");
  execFileSync("sox", ["-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "5", "sine", "440", "vol", "0.3"]);
  play("voice", tone);
  play("@DEFAULT_SINK@", tone);
  await desktop.start();
});

after(async () => {
  hangUpAll();
  await win?.stop();
  await desktop.stop();
  stopPlaying();
  cloudServer?.close();
});

async function startApp(options) {
  await win.start(options);
  driver = win.driver;
}

/** Waits until a meeting records and both of its tracks hold `seconds`. */
async function meetingRecords(earlier, seconds = 2) {
  await driver.wait(until.elementLocated(meetingBadge), 20_000);
  await waitForRecording(recordingsDir, seconds, { earlier });
  await waitForRecording(recordingsDir, seconds, { earlier, track: "_system" });
}

const recordingsSoFar = () => [...recordingsIn(recordingsDir), ...recordingsIn(recordingsDir, "_system")];

async function stopRecording() {
  await win.click(button("Stop"));
  await driver.wait(until.elementLocated(face("ready")), 60_000);
}

describe("the banner", () => {
  before(() => startApp());
  after(async () => {
    hangUpAll();
    await win.stop();
  });

  test("Record meeting on the banner starts a meeting recording with both tracks", async () => {
    const zoom = callIn("zoom", "Zoom");
    await driver.wait(until.elementLocated(banner(usingMicrophone("Zoom"))), OFFER_WAIT_MS);
    await win.screenshot("call-offer");
    const earlier = recordingsSoFar();
    await win.click(button("Record meeting"));
    await meetingRecords(earlier);
    assert.equal((await driver.findElements(By.css(".call-offer"))).length, 0, "the offer stayed after it was taken");
    hangUp(zoom);
    await stopRecording();
    await win.clearRecording();
  });
});

describe("the desktop notification", () => {
  before(() => startApp({ dark: true }));
  after(async () => {
    hangUpAll();
    await win.stop();
  });

  test("Record meeting on the notification brings the window forward and starts a meeting recording with both tracks", async () => {
    await desktop.takeFocus();
    const since = desktop.events.length;
    const zoom = callIn("zoom", "Zoom");
    const notification = await desktop.notification((notice) => notice.summary === usingMicrophone("Zoom"), since);
    assert.equal(notification.appName, "Taliro Companion");
    assert.equal(notification.body, "");
    assert.deepEqual(
      notification.actions.filter((_, index) => index % 2 === 1),
      ["", "Record meeting", "Not this app"],
      "the notice itself and its two buttons",
    );
    assert.equal(notification.hints["desktop-entry"], APP_ID);
    assert.equal(notification.hints["image-path"], APP_ID);
    // The window shows the same offer.
    await driver.wait(until.elementLocated(banner(usingMicrophone("Zoom"))), 10_000);
    await win.screenshot("call-offer-dark");

    const earlier = recordingsSoFar();
    const pressed = desktop.events.length;
    desktop.press(notification, "Record meeting");
    await desktop.waitFor({ focus: "out" }, pressed, "the window came to the front");
    await meetingRecords(earlier);
    assert.equal((await driver.findElements(By.css(".call-offer"))).length, 0, "the offer stayed after it was taken");
    hangUp(zoom);
    await stopRecording();
  });

  test("a waiting recording is named first, the notification goes with its call, and Not this app ignores the application", async () => {
    await desktop.takeFocus();
    let since = desktop.events.length;
    const teams = callIn("teams", "Teams");
    const waiting = await desktop.notification((notice) => notice.summary === usingMicrophone("Teams"), since);
    assert.equal(waiting.body, RECORDING_WAITS);
    assert.ok(waiting.actions.includes("Save waiting recording, then record meeting"), JSON.stringify(waiting.actions));
    since = desktop.events.length;
    hangUp(teams);
    await desktop.waitFor({ closed: waiting.id }, since, "the notification of a call that ended was taken back");

    since = desktop.events.length;
    const slack = callIn("slack", "Slack");
    const offer = await desktop.notification((notice) => notice.summary === usingMicrophone("Slack"), since);
    desktop.press(offer, "Not this app");
    const ignored = async () => {
      const answer = await bridgeCall(driver, "invoke", "load_app_config", {});
      return JSON.parse(answer.ok ?? "{}").ignoredCallApps?.includes("slack");
    };
    await waitFor(ignored, "Slack is on the ignore list");
    assert.equal((await driver.findElements(By.css(".call-offer"))).length, 0, "the offer stayed after it was answered");
    hangUp(slack);
    await win.clearRecording();
  });
});

describe("a real notification daemon", () => {
  let dunst;
  before(async () => {
    await desktop.leave();
    // The application's icon from the package's sources, as the icon theme holds it once installed.
    const config = join(scratch, "dunstrc");
    const packaging = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "packaging");
    writeFileSync(
      config,
      [
        "[global]",
        "    origin = top-right",
        "    offset = 24x24",
        "    width = 380",
        "    frame_width = 1",
        "    frame_color = \"#8a8a8a\"",
        "    padding = 12",
        "    horizontal_padding = 12",
        "    font = Sans 11",
        "    max_icon_size = 48",
        `    icon_path = ${packaging}`,
        "[urgency_normal]",
        "    background = \"#303030\"",
        "    foreground = \"#f2f2f2\"",
        "    timeout = 0",
        "",
      ].join("\n"),
    );
    dunst = spawn("dunst", ["-config", config], { stdio: "ignore" });
    await waitFor(notificationServiceOwned, "dunst owns the notification service");
    await startApp();
  });
  after(async () => {
    hangUpAll();
    await win.stop();
    dunst?.kill();
  });

  test("dunst shows the offer while the window is out of sight", async () => {
    await desktop.takeFocus();
    const discord = callIn("discord", "Discord");
    await waitFor(() => windowShown("Dunst"), "dunst shows a notification", OFFER_WAIT_MS);
    const screenshot = join(screenshotDir, "call-notification-dunst.png");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY, "-frames:v", "1", screenshot]);
    hangUp(discord);
  });
});

