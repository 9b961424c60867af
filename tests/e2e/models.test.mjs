// Settings → Models in the real window with its own local service: Summaries pointed at a
// stand-in OpenAI-compatible server on 127.0.0.1, its key typed, and the Test button's answer.
// Saves screenshots of Models, light and dark. Run under tests/services/with-display and
// with-keyring.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { openWindow, saveScreenshot } from "./webdriver.mjs";
import { click, labelled, waitForText } from "./page_controls.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && uiDir && screenshotDir, "TALIRO_EXECUTABLE, TALIRO_UI_DIR and TALIRO_SCREENSHOT_DIR must be set");
mkdirSync(screenshotDir, { recursive: true });
const { By, until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");

// The stand-in chat server: lists its model and answers one word, with the key it expects.
const key = "sk-models-window-test";
const heard = [];
const server = createServer((request, response) => {
  heard.push({ path: request.url, authorization: request.headers.authorization });
  request.resume();
  response.setHeader("Content-Type", "application/json");
  if (request.headers.authorization !== `Bearer ${key}`) {
    response.statusCode = 401;
    return response.end(JSON.stringify({ error: { message: "wrong key" } }));
  }
  if (request.url === "/v1/models") return response.end(JSON.stringify({ object: "list", data: [{ id: "llama3.1:8b" }] }));
  response.end(JSON.stringify({ choices: [{ message: { content: "OK" } }] }));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}/v1`;

let window;
after(async () => {
  if (window) await window.close();
  server.close();
});

async function openModels(dark) {
  if (window) await window.close();
  const env = { ...process.env };
  delete env.TALIRO_SIDECAR_BASE;
  if (dark) env.GTK_THEME = "Adwaita:dark";
  window = await openWindow({ executable, uiDir, env });
  const { driver } = window;
  await driver.wait(until.elementLocated(labelled("Balance: €5.00")), 120_000);
  await click(driver, By.css('[aria-label="Settings"]'));
  const models = await driver.wait(until.elementLocated(By.css("#settings-models")), 15_000);
  await driver.executeScript("arguments[0].scrollIntoView({block: 'start'})", models);
  return driver;
}

describe("Settings → Models", () => {
  test("points Summaries at a server, keeps its key and tests it for real", async () => {
    const driver = await openModels(false);
    await click(driver, By.css("#models-summaries-server"));
    const url = await driver.wait(until.elementLocated(By.css("#models-summaries-url")), 15_000);
    await url.sendKeys(base, "\t");
    await (await driver.findElement(By.css("#models-summaries-key"))).sendKeys(key, "\t");
    await waitForText(driver, "The key is kept in your keyring.");
    await (await driver.findElement(By.css("#models-summaries-model"))).sendKeys("llama3.1:8b", "\t");
    await click(driver, By.css("#models-summaries-test"));
    const check = await driver.findElement(By.css("#models-summaries-check"));
    await driver.wait(until.elementTextIs(check, 'Reached and working: "llama3.1:8b" answered.'), 60_000);
    assert.deepEqual(
      heard.map(({ path }) => path),
      ["/v1/models", "/v1/chat/completions"],
    );
    assert.ok(heard.every(({ authorization }) => authorization === `Bearer ${key}`));
    // The key went to the keyring alone: no other file of the user's holds it (the settings, the
    // history, the service's ledger, the runtime directory).
    const places = ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"].map((name) => process.env[name]);
    const holders = spawnSync("grep", ["-rlF", "--exclude-dir=keyrings", key, ...places], { encoding: "utf8" });
    assert.equal(holders.stdout, "", `the key is in ${holders.stdout}`);
    await saveScreenshot(driver, join(screenshotDir, "settings-models.png"));
    await window.close();
    window = undefined;
  });

  test("looks right in the dark, the settings kept", async () => {
    const driver = await openModels(true);
    const url = await driver.findElement(By.css("#models-summaries-url"));
    assert.equal(await url.getAttribute("value"), base);
    await saveScreenshot(driver, join(screenshotDir, "settings-models-dark.png"));
  });
});
