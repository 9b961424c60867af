// Drives the page in the real window against a stand-in Taliro Cloud on 127.0.0.1: first start,
// summarize and history, styles, settings, top-up, the credit gate, an unreadable stored
// configuration, text from outside shown as text, and a summary written as a stream. Saves
// screenshots in light and dark.
// Run under tests/services/with-display and a gnome-keyring (tests/services/with-keyring).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openAppWindow, saveScreenshot, windowTestSetting } from "./webdriver.mjs";
import { editorButton, installBrowser } from "./page_controls.mjs";

const { executable, uiDir, screenshotDir, scratch, appData, selenium } = windowTestSetting("page");
const { By, until, Key } = selenium;
const configPath = join(appData, "config.json");

// The stand-in cloud: registration, the account, top-up checkout, the portal and the proxy's chat.
const cloud = {
  balance: 4,
  lowBalance: false,
  outOfCredit: false,
  chatStatus: 200,
  chatContent: "",
  // When set, a chat asked for as a stream is answered word by word: the first after
  // `firstAfterMs`, then one every `gapMs`; with `breakOff` the connection breaks after the last.
  chatStream: null,
  chats: [],
  topUps: [],
};
let cloudBase;

function me() {
  return {
    install_id: "install-1",
    spend_display_eur: 1,
    // The total credited: what is left and what was spent, so that a payment raises it.
    max_display_eur: cloud.balance + 1,
    balance_display_eur: cloud.balance,
    currency: "EUR",
    markup_multiplier: 1.2,
    default_model: "claude-opus-4-6",
    low_balance: cloud.lowBalance,
    out_of_credit: cloud.outOfCredit,
  };
}

function streamChat(response, { words, firstAfterMs, gapMs, breakOff }) {
  response.writeHead(200, { "content-type": "text/event-stream" });
  let next = 0;
  const sendNext = () => {
    if (next < words.length) {
      response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: words[next++] } }] })}\n\n`);
      timer = setTimeout(sendNext, gapMs);
    } else if (breakOff) {
      response.socket.destroy();
    } else {
      response.end("data: [DONE]\n\n");
    }
  };
  let timer = setTimeout(sendNext, firstAfterMs);
  response.on("close", () => clearTimeout(timer));
}

function startCloud() {
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const url = new URL(request.url, "http://127.0.0.1");
      const send = (status, value) => {
        response.writeHead(status, { "content-type": "application/json" });
        response.end(typeof value === "string" ? value : JSON.stringify(value));
      };
      const authorised = request.headers.authorization === "Bearer key-1";
      if (request.method === "POST" && url.pathname === "/api/register") {
        return send(200, { install_id: "install-1", litellm_key: "key-1", proxy_base_url: `${cloudBase}/proxy`, default_model: "m" });
      }
      if (!authorised) return send(401, "unauthorised");
      if (request.method === "GET" && url.pathname === "/api/me") return send(200, me());
      if (request.method === "POST" && url.pathname === "/api/checkout/topup") {
        const pack = Number(url.searchParams.get("pack"));
        cloud.topUps.push(pack);
        // The payment clears a moment after the checkout page opened.
        setTimeout(() => {
          cloud.balance += pack;
          cloud.outOfCredit = false;
        }, 1500);
        return send(200, { checkout_url: `https://pay.example.test/checkout/${pack}`, session_id: "cs_1" });
      }
      if (request.method === "GET" && url.pathname === "/api/portal") return send(200, { portal_url: "https://pay.example.test/portal" });
      if (request.method === "POST" && url.pathname === "/proxy/v1/chat/completions") {
        const chat = JSON.parse(body);
        cloud.chats.push(chat);
        if (cloud.chatStream && chat.stream) return streamChat(response, cloud.chatStream);
        if (cloud.chatStatus !== 200) return send(cloud.chatStatus, { error: { message: "the model is resting" } });
        return send(200, { choices: [{ message: { role: "assistant", content: cloud.chatContent } }] });
      }
      send(404, "not found");
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}


let app;
let driver;

// Starts the application with the dialogs answered from `answers`, in the given appearance.
async function startApp({ answers = [], dark = false } = {}) {
  const opened = await openAppWindow({ executable, uiDir, scratch, cloudBase, answers, dark });
  app = opened.window;
  driver = app.driver;
  await driver.wait(until.elementLocated(By.css("#transcript")), 20_000);
  return opened.dialogLog;
}

async function stopApp() {
  if (app) await app.close();
  app = undefined;
  driver = undefined;
}

const button = (text) => By.xpath(`//button[normalize-space()=${JSON.stringify(text)}]`);
const dialogButton = (text) => By.xpath(`//*[@role="dialog"]//button[normalize-space()=${JSON.stringify(text)}]`);
const labelled = (label) => By.css(`[aria-label=${JSON.stringify(label)}]`);

async function click(locator) {
  const element = await driver.wait(until.elementLocated(locator), 10_000);
  await driver.wait(until.elementIsEnabled(element), 10_000);
  // WebKit's driver scrolls the page but not a dialog's own scrolling area to a control below it.
  await driver.executeScript("const e = arguments[0]; if (e.closest('[role=dialog]')) e.scrollIntoView({ block: 'nearest' });", element);
  await element.click();
  return element;
}

// Waits for the notice, then dismisses every notice so none covers a button the test clicks next.
async function toastAppears(text) {
  await driver.wait(until.elementLocated(By.xpath(`//*[@class="toast-text" and normalize-space()=${JSON.stringify(text)}]`)), 15_000);
  await dismissToasts();
}

async function escapeDialog() {
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await driver.wait(async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0, 5_000);
}

async function waitForText(text) {
  await driver.wait(until.elementLocated(By.xpath(`//*[normalize-space()=${JSON.stringify(text)}]`)), 15_000);
}

async function dismissToasts() {
  for (const toast of await driver.findElements(labelled("Dismiss"))) await toast.click().catch(() => {});
}

const screenshot = (name) => saveScreenshot(driver, join(screenshotDir, `${name}.png`));

async function setTranscript(text) {
  const field = await driver.findElement(By.css("#transcript"));
  await field.clear();
  await field.sendKeys(text);
}

const readConfig = () => JSON.parse(readFileSync(configPath, "utf8"));
async function balanceReads(amount) {
  try {
    await driver.wait(until.elementLocated(labelled(`Balance: €${amount}`)), 20_000);
  } catch (error) {
    // Say what the core answers now, to tell a slow refresh from a failing one.
    const status = await driver.executeAsyncScript(
      `const done = arguments[0];
       window.__TALIRO__.invoke("cloud_status", {}).then((value) => done({ ok: value }), (failure) => done({ failed: failure }));`,
    );
    throw new Error(`${error.message}; cloud_status now answers ${JSON.stringify(status)}`);
  }
}
const dialogLog = (path) => (existsSync(path) ? readFileSync(path, "utf8").trim().split("\n").map((line) => JSON.parse(line)) : []);

const hostileTranscript = 'Notes <img src=x onerror="window.__hostile = 1"> and <script>window.__hostile = 2</script> end';

let cloudServer;
let openedAddresses;

before(async () => {
  openedAddresses = installBrowser(scratch);
  cloudServer = await startCloud();
  cloudBase = `http://127.0.0.1:${cloudServer.address().port}`;
});

after(async () => {
  await stopApp();
  cloudServer?.close();
});

describe("a first start in light appearance", () => {
  const exportPath = join(scratch, "exported_styles.json");
  const importPath = join(scratch, "import_styles.json");
  const summaryPath = join(scratch, "summary.md");
  let dialogs;

  before(async () => {
    writeFileSync(
      importPath,
      JSON.stringify({
        version: 1,
        summaryStyles: [
          { id: "consult", name: "Imported consult", systemPrompt: "s", userPrompt: "u" },
          { id: "letter", name: "Letter <b>bold</b>", systemPrompt: "Write a letter.", userPrompt: "Dear {{ transcription }}" },
        ],
      }),
    );
    dialogs = await startApp({ answers: [summaryPath, exportPath, importPath, true] });
  });
  after(stopApp);

  test("saves the default configuration document before the page appears", async () => {
    const text = readFileSync(configPath, "utf8");
    assert.doesNotMatch(text, /\n/);
    const document = JSON.parse(text);
    assert.deepEqual(Object.keys(document), ["version", "language", "summaryStyles", "activeStyleId", "maxFileSizeMb"]);
    assert.deepEqual(
      document.summaryStyles.map((style) => style.id),
      ["consult", "swoep", "minutes", "actions", "dictation"],
    );
    assert.equal(await driver.findElement(By.css("h1")).getText(), "Taliro Companion");
    await balanceReads("4.00");
  });

  test("Summarize fills the summary, keeps outside text as text and adds a history entry", async () => {
    cloud.chatContent = "<THINKING>\nplan the <b>answer</b>\n</THINKING>\n\nSummary of <img src=x onerror=\"window.__hostile = 3\"> notes";
    await setTranscript(hostileTranscript);
    await screenshot("main-light-before");
    await click(button("Summarize"));
    await toastAppears("Summary ready");
    const summary = await driver.findElement(By.css("#summary"));
    assert.equal(await summary.getAttribute("value"), 'Summary of <img src=x onerror="window.__hostile = 3"> notes');
    assert.equal(await driver.executeScript("return window.__hostile === undefined && document.querySelectorAll('img, script:not([src])').length"), 0);
    const request = cloud.chats.at(-1);
    assert.equal(request.model, "claude-opus-4-6");
    assert.equal(request.messages.at(-1).content, `Summarise the session transcription below.\n\nTranscription:\n${hostileTranscript}`);
    const entries = readdirSync(join(appData, "history"));
    assert.equal(entries.length, 1);
    const entry = JSON.parse(readFileSync(join(appData, "history", entries[0]), "utf8"));
    assert.match(entry.id, /^\d{14}_[0-9a-f-]{36}$/);
    assert.match(entry.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual([entry.kind, entry.styleId, entry.styleName, entry.transcript], ["mic", "consult", "Consult summary", hostileTranscript]);
    await waitForText("Not quite right? Pick another style above and press Summarize again — your transcript stays as it is.");
    await dismissToasts();
    await screenshot("main-light");
  });

  test("Save as file writes the summary where the save dialog points", async () => {
    await click(editorButton("summary", "Save as file…"));
    await toastAppears("Summary saved");
    assert.equal(readFileSync(summaryPath, "utf8"), 'Summary of <img src=x onerror="window.__hostile = 3"> notes');
    const [save] = dialogLog(dialogs);
    assert.match(save.defaultPath, /^summary_\d{4}-\d\d-\d\d_\d\d-\d\d\.md$/);
    assert.deepEqual(save.filters, [
      { name: "Markdown", extensions: ["md"] },
      { name: "Text", extensions: ["txt"] },
    ]);
  });

  test("a failing summarize shows the error box and a toast, and keeps the summary", async () => {
    cloud.chatStatus = 500;
    await click(button("Summarize"));
    await toastAppears("Failed to summarise the transcription.");
    const box = await driver.findElement(By.css(".error-box"));
    assert.equal(await box.getText(), "Failed to summarise the transcription.");
    assert.match(await driver.findElement(By.css("#summary")).getAttribute("value"), /^Summary of/);
    cloud.chatStatus = 200;
    await screenshot("main-light-error");
    await dismissToasts();
  });

  test("the styles dialog edits, exports and imports", async () => {
    await click(button("Edit styles…"));
    const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"]')), 5_000);
    assert.equal(await dialog.getAttribute("aria-modal"), "true");
    await screenshot("styles-light");
    await click(labelled("Edit Meeting minutes"));
    const name = await driver.wait(until.elementLocated(By.css('.style-editor input[type="text"]')), 5_000);
    await name.clear();
    await name.sendKeys("  Minutes, short  ");
    await screenshot("style-editor-light");
    await click(button("Save"));
    await toastAppears("Style updated");
    assert.equal(readConfig().summaryStyles[2].name, "Minutes, short");

    await click(button("Export"));
    await toastAppears("All styles exported");
    const exported = readFileSync(exportPath, "utf8");
    assert.match(exported, /^\{\n  "version": 1,\n  "summaryStyles": \[/);
    assert.equal(JSON.parse(exported).summaryStyles.length, 5);

    await click(button("Import"));
    await toastAppears("Imported 2 style(s)");
    const styles = readConfig().summaryStyles;
    assert.equal(styles.length, 7);
    assert.notEqual(styles[5].id, "consult");
    assert.equal(styles[6].id, "letter");
    // A style name from a file is shown as text.
    await driver.wait(until.elementLocated(By.xpath('//strong[text()="Letter <b>bold</b>"]')), 5_000);
    assert.equal((await driver.findElements(By.css(".style-row b"))).length, 0);

    await click(button("Select"));
    await click(labelled("Select Letter <b>bold</b>"));
    await waitForText("1 selected");
    await click(By.xpath('//div[@class="selection-bar"]/button[normalize-space()="Delete"]'));
    await toastAppears("Deleted 1 style(s)");
    assert.equal(readConfig().summaryStyles.length, 6);
    const asked = dialogLog(dialogs).at(-1);
    assert.deepEqual(asked, { dialog: "ask", title: "Delete styles", message: "Delete 1 style(s)? This cannot be undone.", severity: "warning" });

    await escapeDialog();
    await dismissToasts();
  });

  test("the chosen language is saved, and the dialog keeps the focus while open", async () => {
    await click(labelled("Settings"));
    await waitForText("Transcription language");
    await driver.wait(() => driver.executeScript("return document.activeElement.closest('[role=dialog]') !== null"), 5_000);
    await screenshot("settings-light");
    await click(By.xpath('//label[normalize-space()="English"]/input'));
    await driver.wait(() => readConfig().language === "en", 5_000);
    assert.deepEqual(Object.keys(readConfig()), ["version", "language", "summaryStyles", "activeStyleId", "maxFileSizeMb"]);
    await click(By.xpath('//label[normalize-space()="Auto-detect"]/input'));
    await driver.wait(() => readConfig().language === "", 5_000);
    assert.match(await driver.findElement(By.xpath('//p[starts-with(., "Taliro Companion")]')).getText(), /^Taliro Companion v0\.1\.5$/);
    await escapeDialog();
    assert.equal(await driver.executeScript("return document.activeElement.getAttribute('aria-label')"), "Settings");
  });

  test("a top-up from 4.00 to 14.00 ends in Tegoed bijgewerkt", async () => {
    await click(labelled("Balance: €4.00"));
    await waitForText("Current balance");
    await screenshot("balance-menu-light");
    await click(button("Buy credit"));
    await waitForText("Tegoed kopen");
    await screenshot("topup-light");
    await click(By.xpath('//button[contains(@class,"pack")][1]'));
    await waitForText("Wacht op betaling…");
    await screenshot("topup-waiting-light");
    await waitForText("Tegoed bijgewerkt");
    await screenshot("topup-done-light");
    assert.deepEqual(cloud.topUps, [10]);
    assert.match(openedAddresses().join("\n"), /https:\/\/pay\.example\.test\/checkout\/10/);
    await click(button("Klaar"));
    await balanceReads("14.00");
  });
});

describe("a restart with an account out of credit, in dark appearance", () => {
  before(async () => {
    cloud.balance = 0;
    cloud.lowBalance = true;
    cloud.outOfCredit = true;
    await startApp({ dark: true });
  });
  after(stopApp);

  test("follows the dark appearance of the desktop", async () => {
    assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
  });

  test("the history entry of the first start is still listed", async () => {
    await click(labelled("History"));
    await waitForText("Consult summary");
    await click(By.css(".history-toggle"));
    await waitForText("Load into editor");
    await screenshot("history-dark");
    await click(button("Load into editor"));
    await toastAppears("Session loaded — you can summarize it again with any style");
    assert.equal(await driver.findElement(By.css("#transcript")).getAttribute("value"), hostileTranscript);
    await dismissToasts();
    await screenshot("main-dark");
  });

  test("Summarize opens Je tegoed is op instead of sending a request", async () => {
    await balanceReads("0.00");
    const chats = cloud.chats.length;
    await click(button("Summarize"));
    await waitForText("Je tegoed is op");
    await screenshot("out-of-credit-dark");
    assert.equal(cloud.chats.length, chats);
    assert.equal((await driver.findElements(By.css(".banner"))).length, 0);
    await click(button("Annuleren"));
  });

  test("the other dialogs in dark", async () => {
    await click(labelled("Settings"));
    await waitForText("Transcription language");
    await screenshot("settings-dark");
    await click(dialogButton("Edit styles…"));
    await waitForText("Summary styles");
    await screenshot("styles-dark");
    await escapeDialog();
    await click(labelled("Balance: €0.00"));
    await click(button("Buy credit"));
    await waitForText("Tegoed kopen");
    await screenshot("topup-dark");
  });
});

describe("a stored configuration that fails the check", () => {
  const stored = '{"language":"en","summaryStyles":[],"mine":"keep me"}';
  before(async () => {
    cloud.balance = 2;
    cloud.outOfCredit = false;
    writeFileSync(configPath, stored);
    await startApp();
  });
  after(stopApp);

  test("is copied aside before the first change replaces it", async () => {
    await screenshot("invalid-config-start");
    await balanceReads("2.00");
    await waitForText("Bijna door je tegoed heen. Tegoed aanvullen?");
    await screenshot("low-balance-light");
    assert.equal(readFileSync(configPath, "utf8"), stored);
    assert.equal((await driver.findElements(By.css(".chip"))).length, 5);
    await click(By.xpath('//button[contains(@class,"chip")][normalize-space()="Action points"]'));
    await driver.wait(() => readConfig().activeStyleId === "actions", 5_000);
    const backups = readdirSync(appData).filter((name) => /^config\.invalid-\d{8}-\d{6}\.json$/.test(name));
    assert.equal(backups.length, 1);
    assert.equal(readFileSync(join(appData, backups[0]), "utf8"), stored);
    await toastAppears(
      `Your previous settings could not be read and were replaced by the defaults. A copy was kept at ${join(appData, backups[0])}`,
    );
  });
});

describe("a summary written as a stream", () => {
  const words = Array.from({ length: 60 }, (_, i) => `word${i + 1} `);
  const summary = () => driver.findElement(By.css("#summary"));
  const summaryTop = () => driver.executeScript("return document.getElementById('summary').getBoundingClientRect().top");
  const wordsShown = async () => (await (await summary()).getAttribute("value")).split(" ").filter(Boolean).length;
  // Waits until at least `count` words are in the editor; answers how many there are.
  async function waitForWords(count) {
    await driver.wait(async () => (await wordsShown()) >= count, 30_000, `${count} words in the summary editor`);
    return wordsShown();
  }
  const stopButton = () => driver.findElements(editorButton("summary", "Stop"));

  before(() => {
    cloud.balance = 5;
    cloud.lowBalance = false;
    cloud.outOfCredit = false;
  });
  after(() => {
    cloud.chatStream = null;
  });

  describe("in light appearance", () => {
    before(() => startApp());
    after(stopApp);

    test("fills the editor word by word, read-only with Stop, and Stop keeps what was written", async () => {
      await balanceReads("5.00");
      cloud.chatStream = { words, firstAfterMs: 3000, gapMs: 400, breakOff: false };
      await setTranscript("A long meeting about the budget.");
      const top = await summaryTop();
      await click(button("Summarize"));
      await waitForText("The model is reading the transcript…");
      assert.equal(await summaryTop(), top);
      await screenshot("summary-reading-light");

      const first = await waitForWords(3);
      assert.equal(await (await summary()).getAttribute("readonly"), "true");
      assert.equal((await stopButton()).length, 1);
      assert.equal(await summaryTop(), top);
      await screenshot("summary-streaming-light");
      await waitForWords(first + 2);
      assert.equal(cloud.chats.at(-1).stream, true);

      await click(editorButton("summary", "Stop"));
      // The keyboard moves on to the text that stays, before the Stop button goes.
      assert.equal(await driver.executeScript("return document.activeElement.id"), "summary");
      await toastAppears("Summary stopped — what was written is kept");
      const kept = await (await summary()).getAttribute("value");
      assert.match(kept, /^word1 word2 word3 /);
      assert.ok(kept.split(" ").length < words.length, kept);
      assert.equal(await (await summary()).getAttribute("readonly"), null);
      assert.equal((await stopButton()).length, 0);
      assert.equal(await summaryTop(), top);
    });
  });

  describe("in dark appearance", () => {
    before(() => startApp({ dark: true }));
    after(stopApp);

    test("a stream cut midway keeps its text and says it is incomplete", async () => {
      await balanceReads("5.00");
      cloud.chatStream = { words: words.slice(0, 12), firstAfterMs: 500, gapMs: 400, breakOff: true };
      await setTranscript("A long meeting about the budget.");
      await click(button("Summarize"));
      await waitForWords(3);
      assert.equal(await (await summary()).getAttribute("readonly"), "true");
      assert.equal((await stopButton()).length, 1);
      await screenshot("summary-streaming-dark");

      await toastAppears("The summary was cut off — what arrived is kept, but it is incomplete");
      assert.equal(await (await summary()).getAttribute("value"), words.slice(0, 12).join("").trim());
      await waitForText("This summary is incomplete: the model stopped answering before it finished.");
      await driver.executeScript("document.querySelector('.note-box').scrollIntoView({ block: 'end' })");
      await screenshot("summary-cut-dark");
    });
  });
});
