// The page in the real window against the real local cloud service (taliro-cloud-local, started
// on a free port with a ledger of its own): registration and balance, a recording of real read
// English speech uploaded, refused in the default language, Dutch (a notice offering "Use English";
// not "Choose a model…", as Models belongs to the application's own service and this one was
// started apart), and transcribed by PocketSphinx once "Use English" is used, the local summary, the charges of the
// tariff, and a top-up paid on the service's own checkout page. Saves screenshots.
// Run under tests/services/with-display and a gnome-keyring (tests/services/with-keyring).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bridgeCall, openAppWindow, saveScreenshot } from "./webdriver.mjs";
import { button, click, escapeDialog, installBrowser, labelled, toastAppears, waitForText } from "./page_controls.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const serviceExecutable = process.env.TALIRO_CLOUD_LOCAL;
const uiDir = process.env.TALIRO_UI_DIR;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && serviceExecutable && uiDir && screenshotDir, "TALIRO_EXECUTABLE, TALIRO_CLOUD_LOCAL, TALIRO_UI_DIR and TALIRO_SCREENSHOT_DIR must be set");
assert.ok(process.env.XDG_DATA_HOME && process.env.XDG_CONFIG_HOME, "run under tests/services/with-display");

const { By, until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
const scratch = mkdtempSync(join(tmpdir(), "taliro-local-cloud-"));
mkdirSync(screenshotDir, { recursive: true });
const screenshot = (name) => saveScreenshot(driver, join(screenshotDir, `${name}.png`));

// Two read sentences from Debian's pocketsphinx-testdata, a pause between them: about 7 seconds,
// which PocketSphinx recognises in a few seconds of processor time.
const recordings = "/usr/share/pocketsphinx/test/data/librivox";
const spoken = [
  ["sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"],
  ["sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"],
];
const referenceWords = spoken.flatMap(([, words]) => words.split(" "));
const speech = join(scratch, "reading.mp3");

// A starting credit just above a cent boundary, so that the few tenths of a cent the work costs
// show in the two decimals of the page.
const startingBalance = 5.0055;
// The tariff the service publishes: euros per minute of audio.
const transcriptionPerMinute = 0.01;

function makeSpeech() {
  const inputs = spoken.flatMap(([file]) => ["-i", join(recordings, file)]);
  execFileSync("ffmpeg", [
    "-v", "error", "-y", ...inputs,
    "-filter_complex", "[0:a]apad=pad_dur=0.5[a0];[a0][1:a]concat=n=2:v=0:a=1",
    "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame", speech,
  ]);
  const seconds = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", speech], { encoding: "utf8" });
  return Number(seconds);
}

// Starts the service and resolves to {process, base} once it announces where it listens.
function startService(dataDir) {
  const service = spawn(serviceExecutable, ["--port", "0", "--data", dataDir, "--starting-balance", String(startingBalance)], {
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

let service;
let app;
let driver;
let openedAddresses;
let speechSeconds;
let dialogLog;

// The system dialogs the page asked for so far, one line each.
const dialogRequests = () => readFileSync(dialogLog, "utf8").split("\n").filter((line) => line.trim() !== "");

async function accountInCore() {
  const status = await bridgeCall(driver, "invoke", "cloud_status", {});
  assert.ok(status.ok, `cloud_status answered ${JSON.stringify(status)}`);
  return status.ok;
}

async function balanceReads(amount) {
  await driver.wait(until.elementLocated(labelled(`Balance: €${amount}`)), 30_000);
}

// Uploads the speech through the Upload button as one voice.
async function uploadSpeech() {
  await click(driver, button("Upload"));
  await click(driver, button("One voice"));
}

const words = (text) => text.toLowerCase().match(/[a-z']+/g) ?? [];

before(async () => {
  openedAddresses = installBrowser(scratch);
  speechSeconds = makeSpeech();
  service = await startService(join(scratch, "service"));
  const opened = await openAppWindow({ executable, uiDir, scratch, cloudBase: service.base, answers: [speech] });
  app = opened.window;
  dialogLog = opened.dialogLog;
  driver = app.driver;
  await driver.wait(until.elementLocated(By.css("#transcript")), 30_000);
});

after(async () => {
  if (app) await app.close();
  service?.process.kill("SIGTERM");
});

describe("the application against the local cloud service", () => {
  test("registers with the service and shows its starting credit", async () => {
    await balanceReads("5.01");
    const account = await accountInCore();
    assert.equal(account.balance_display_eur, startingBalance);
    assert.equal(account.spend_display_eur, 0);
    await screenshot("local-cloud-start");
  });

  test("the default language, Dutch, is refused in a short notice with a way on, and costs nothing", async () => {
    await uploadSpeech();
    const advice = By.xpath('//*[@class="toast-text" and normalize-space()="The built-in recogniser understands English only."]');
    const notice = await driver.wait(until.elementLocated(advice), 60_000);
    await screenshot("local-cloud-dutch-refused");
    const buttons = await notice.findElements(By.xpath("./parent::*//button"));
    assert.deepEqual(await Promise.all(buttons.map((b) => b.getText())), ["Use English", ""]);
    assert.equal(await driver.findElement(By.css("#transcript")).getAttribute("value"), "");
    assert.equal((await accountInCore()).spend_display_eur, 0);
  });

  test("the notice's Use English makes English the setting and transcribes the same upload into the words that were read", async () => {
    await click(driver, By.xpath('//*[contains(@class,"toast")]//button[normalize-space()="Use English"]'));
    await toastAppears(driver, "Upload transcribed", 180_000);
    const heard = new Set(words(await driver.findElement(By.css("#transcript")).getAttribute("value")));
    const recognised = referenceWords.filter((word) => heard.has(word));
    assert.ok(recognised.length * 2 >= referenceWords.length, `only ${recognised.join(" ")} of ${referenceWords.join(" ")} heard`);
    await screenshot("local-cloud-transcribed");
    const charged = (await accountInCore()).spend_display_eur;
    const tariff = (speechSeconds / 60) * transcriptionPerMinute;
    assert.ok(Math.abs(charged - tariff) < 0.00005, `charged €${charged} for ${speechSeconds} s of audio, the tariff says €${tariff}`);
    // The same upload, not a second pick: the file dialog was asked once.
    assert.equal(dialogRequests().length, 1);

    await click(driver, labelled("Settings"));
    assert.equal(await driver.findElement(By.xpath('//label[normalize-space()="English"]/input')).isSelected(), true);
    await escapeDialog(driver);
  });

  test("Summarize writes the local summary, labelled as such, and charges the chat", async () => {
    const before = (await accountInCore()).spend_display_eur;
    await click(driver, button("Summarize"));
    await toastAppears(driver, "Summary ready", 60_000);
    const summary = await driver.findElement(By.css("#summary")).getAttribute("value");
    assert.match(summary.split("\n")[0], /^Local summary \(no language model configured\)/);
    assert.ok(words(summary).some((word) => referenceWords.includes(word) && word.length > 3), summary);
    await screenshot("local-cloud-summary");
    const chat = (await accountInCore()).spend_display_eur - before;
    assert.ok(chat > 0 && chat < 0.01, `the summary cost €${chat}`);
  });

  test("the page shows the balance lowered by the charges", async () => {
    await driver.navigate().refresh();
    await balanceReads("5.00");
    const account = await accountInCore();
    assert.ok(Math.abs(account.balance_display_eur + account.spend_display_eur - startingBalance) < 1e-9);
  });

  test("a top-up paid on the service's checkout page shows as credit", async () => {
    const { spend_display_eur: spent } = await accountInCore();
    await click(driver, labelled("Balance: €5.00"));
    await click(driver, button("Buy credit"));
    await waitForText(driver, "Tegoed kopen");
    await click(driver, By.xpath('//button[contains(@class,"pack")][1]'));
    await waitForText(driver, "Wacht op betaling…");
    await screenshot("local-cloud-topup-waiting");

    // What the browser does with the address the application opened: load the page, press Pay.
    await driver.wait(() => openedAddresses().some((address) => address.startsWith(`${service.base}/`)), 15_000);
    const checkout = openedAddresses().find((address) => address.startsWith(`${service.base}/`));
    const page = await (await fetch(checkout)).text();
    const form = /<form method="post" action="([^"]+)"><button type="submit">Pay<\/button><\/form>/.exec(page);
    assert.ok(form, page);
    assert.match(page, /€10\.00/);
    const paid = await fetch(new URL(form[1], checkout), {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: "",
    });
    assert.equal(paid.status, 200);
    assert.match(await paid.text(), /€10\.00 has been added to your credit/);

    await waitForText(driver, "Tegoed bijgewerkt", 30_000);
    await screenshot("local-cloud-topup-done");
    await click(driver, button("Klaar"));
    await balanceReads((startingBalance - spent + 10).toFixed(2));
    await screenshot("local-cloud-after-topup");
  });
});
