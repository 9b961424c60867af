// The page says what happened and keeps what the user has, in the real window against a stand-in
// Taliro Cloud on 127.0.0.1: a report that is only reasoning, Clear after History could not save,
// and "Save as file…" over an existing file on a full disk. Saves screenshots in light and dark.
// Run under tests/services/with-display and a gnome-keyring (tests/services/with-keyring).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openAppWindow, saveScreenshot, windowTestSetting } from "./webdriver.mjs";
import { button, click, dismissToasts, editorButton, labelled, toast, toastAppears } from "./page_controls.mjs";

const { executable, uiDir, screenshotDir, scratch, appData, selenium } = windowTestSetting("truth");
const { By, until } = selenium;
const historyDir = join(appData, "history");

// The stand-in cloud: registration, the account and the proxy's chat answering `chat.content`.
const chat = { content: "" };
let cloudBase;
function startCloud() {
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const send = (value) => {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify(value));
      };
      const path = new URL(request.url, "http://127.0.0.1").pathname;
      if (path === "/api/register") {
        return send({ install_id: "install-1", litellm_key: "key-1", proxy_base_url: `${cloudBase}/proxy`, default_model: "m" });
      }
      if (path === "/api/me") {
        return send({
          install_id: "install-1",
          spend_display_eur: 0,
          max_display_eur: 100,
          balance_display_eur: 20,
          currency: "EUR",
          markup_multiplier: 1,
          default_model: "m",
          low_balance: false,
          out_of_credit: false,
        });
      }
      if (path === "/proxy/v1/chat/completions") return send({ choices: [{ message: { role: "assistant", content: chat.content } }] });
      response.writeHead(404).end();
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

let cloudServer;
let app;
let driver;

async function startApp({ answers = [], dark = false } = {}) {
  const opened = await openAppWindow({ executable, uiDir, scratch, cloudBase, answers, dark });
  app = opened.window;
  driver = app.driver;
  await driver.wait(until.elementLocated(labelled("Balance: €20.00")), 20_000);
}

async function stopApp() {
  await app?.close();
  app = undefined;
}

// Puts text into an editor as typing would, in one step.
async function fill(id, text) {
  await driver.executeScript(
    `const field = document.getElementById(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    id,
    text,
  );
}

const valueOf = async (id) => driver.findElement(By.id(id)).getAttribute("value");
const screenshot = (name) => saveScreenshot(driver, join(screenshotDir, `${name}.png`));
const historyFiles = () => (existsSync(historyDir) ? readdirSync(historyDir) : []);

// Summarize with the given answer and a summary of the user's own in the editor.
async function summarizeOnlyReasoning() {
  chat.content = "<thinking>\nThe transcript is short; weigh what to say.\n</thinking>\n\n";
  await fill("transcript", "We agreed to meet again on Friday.");
  await fill("summary", "My own notes, typed before.");
  await click(driver, button("Summarize"));
  await driver.wait(until.elementLocated(toast("The service returned no summary. Please try again.")), 15_000);
}

before(async () => {
  cloudServer = await startCloud();
  cloudBase = `http://127.0.0.1:${cloudServer.address().port}`;
});

after(async () => {
  await stopApp();
  cloudServer?.close();
});

describe("in light appearance", () => {
  const savedDir = join(scratch, "saved");
  const summaryPath = join(savedDir, "summary.md");
  mkdirSync(savedDir);
  before(() => startApp({ answers: [summaryPath] }));
  after(stopApp);

  test("a report that is only reasoning is an error and keeps the summary", async () => {
    await summarizeOnlyReasoning();
    assert.equal(await valueOf("summary"), "My own notes, typed before.");
    assert.equal(await driver.findElement(By.css(".error-box")).getText(), "The service returned no summary. Please try again.");
    assert.equal((await driver.findElements(toast("Summary ready"))).length, 0);
    assert.deepEqual(historyFiles(), []);
    await screenshot("truth-reasoning-only-light");
    await dismissToasts(driver);
  });

  test("Clear after History could not save does not point to History", async () => {
    rmSync(historyDir, { recursive: true, force: true });
    writeFileSync(historyDir, "a file where the history folder belongs");
    try {
      chat.content = "Meet again on Friday.";
      await click(driver, button("Summarize"));
      await driver.wait(until.elementLocated(toast("Summary generated, but history save failed")), 15_000);
      await toastAppears(driver, "Summary ready");
      assert.equal(await valueOf("summary"), "Meet again on Friday.");
      await click(driver, By.css('button[title="Clear the transcript and summary"]'));
      await driver.wait(until.elementLocated(toast("Cleared")), 5_000);
      assert.equal((await driver.findElements(toast("Cleared — your summarized session is saved in History"))).length, 0);
      assert.deepEqual([await valueOf("transcript"), await valueOf("summary")], ["", ""]);
      await screenshot("truth-cleared-unsaved-light");
      await dismissToasts(driver);
    } finally {
      // The history folder is the application's again for the tests after this one.
      rmSync(historyDir, { recursive: true, force: true });
    }
  });

  test("Save as file over an existing file that cannot be replaced keeps the old file whole", async () => {
    // An immutable folder: its file can still be written in place, but nothing new made beside it.
    const earlier = "# Earlier report\n\nKeep me.\n";
    writeFileSync(summaryPath, earlier);
    await fill("summary", "A newer report that must not half-replace the earlier one.");
    execFileSync("chattr", ["+i", savedDir]);
    try {
      await click(driver, editorButton("summary", "Save as file…"));
      await driver.wait(until.elementLocated(toast(`Failed to write file '${summaryPath}': Operation not permitted`)), 15_000);
    } finally {
      execFileSync("chattr", ["-i", savedDir]);
    }
    assert.equal(readFileSync(summaryPath, "utf8"), earlier);
    assert.deepEqual(readdirSync(savedDir), ["summary.md"]);
    await screenshot("truth-save-failed-light");
    await dismissToasts(driver);
  });

  test("the style editor takes the focus, and row buttons say which style they act on", async () => {
    await click(driver, button("Edit styles…"));
    await click(driver, labelled("Edit Meeting minutes"));
    await driver.wait(async () => (await driver.executeScript("return document.activeElement.placeholder")) === "e.g. Consult summary", 5_000);
    await click(driver, button("Cancel"));
    await driver.wait(async () => (await driver.executeScript("return document.activeElement.getAttribute('aria-label')")) === "Edit Meeting minutes", 5_000);
  });
});

describe("in dark appearance", () => {
  before(() => startApp({ dark: true }));
  after(stopApp);

  test("a report that is only reasoning shows the error and the kept summary", async () => {
    await summarizeOnlyReasoning();
    assert.equal(await valueOf("summary"), "My own notes, typed before.");
    await screenshot("truth-reasoning-only-dark");
  });
});
