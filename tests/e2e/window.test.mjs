// Drives the real application window through WebKitWebDriver: the page loads from the app's own
// scheme, reaches the core and the window's services through the bridge, and stays inside its
// Content-Security-Policy and origin. Run under tests/services/with-display.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bridgeCall as callInPage, openWindow } from "./webdriver.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
const screenshotPath = process.env.TALIRO_SCREENSHOT;
assert.ok(executable && uiDir && screenshotPath, "TALIRO_EXECUTABLE, TALIRO_UI_DIR and TALIRO_SCREENSHOT must be set");

const require = createRequire(join(uiDir, "package.json"));
const { By, until } = require("selenium-webdriver");

const scratch = mkdtempSync(join(tmpdir(), "taliro-e2e-"));
const dialogScript = join(scratch, "dialogs.json");
const pickedAudio = join(scratch, "meeting notes.mp3");
writeFileSync(dialogScript, JSON.stringify([true, pickedAudio]));

let window;
let driver;

const bridgeCall = (method, name, args) => callInPage(driver, method, name, args);

before(async () => {
  window = await openWindow({ executable, uiDir, env: { ...process.env, TALIRO_DIALOG_SCRIPT: dialogScript } });
  driver = window.driver;
});

after(async () => {
  if (window) await window.close();
});

test("the window shows the page from the app's own origin", async () => {
  // The main page replaces "Loading…", heading and all, once the configuration is in.
  await driver.wait(until.elementLocated(By.css("#transcript")), 30_000);
  assert.equal(await driver.findElement(By.css("h1")).getText(), "Taliro Companion");
  assert.equal(await driver.getTitle(), "Taliro Companion");
  assert.match(await driver.getCurrentUrl(), /^taliro:\/\/localhost\//);
  assert.equal(await driver.findElement(By.css("footer")).getText(), "Audio is processed via Taliro Cloud and is not stored on any server.");
});

test("commands reach the core and settle with a result, an error object or a rejection", async () => {
  assert.deepEqual(await bridgeCall("invoke", "list_history", {}), { ok: [] });
  assert.deepEqual(await bridgeCall("invoke", "delete_history_entry", { id: "a/b" }), {
    failed: { message: "Invalid history entry ID format", type: "ValidationError" },
  });
  const unknown = await bridgeCall("invoke", "no_such_command", {});
  assert.equal(typeof unknown.failed, "string");
  assert.match(unknown.failed, /no_such_command/);
  const badArgs = await bridgeCall("invoke", "delete_history_entry", { id: 7 });
  assert.equal(typeof badArgs.failed, "string");
  assert.match(badArgs.failed, /id/);
});

test("the Content-Security-Policy blocks eval", async () => {
  const outcome = await driver.executeScript(
    `try { return "evaluated " + eval("6 * 7"); } catch (error) { return error.name; }`,
  );
  assert.equal(outcome, "EvalError");
});

test("the window's services answer the page", async () => {
  assert.deepEqual(await bridgeCall("service", "app_version", {}), { ok: "0.1.5" });
  assert.deepEqual(
    await bridgeCall("service", "ask", { message: "Delete the style?", title: "Delete style", severity: "warning" }),
    { ok: true },
  );
  assert.deepEqual(
    await bridgeCall("service", "open_dialog", { filters: [{ name: "Audio", extensions: ["mp3", "wav"] }] }),
    { ok: pickedAudio },
  );
  const asked = readFileSync(`${dialogScript}.log`, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  assert.deepEqual(asked, [
    { dialog: "ask", title: "Delete style", message: "Delete the style?", severity: "warning" },
    { dialog: "open", title: "", filters: [{ name: "Audio", extensions: ["mp3", "wav"] }], multiple: false },
  ]);
  const fileUrl = await bridgeCall("service", "open_url", { url: "file:///etc/passwd" });
  assert.match(fileUrl.failed, /Only http and https addresses/);
  const unknown = await bridgeCall("service", "no_such_service", {});
  assert.match(unknown.failed, /no_such_service/);
});

test("the page cannot leave its origin or open windows", async () => {
  const opened = await driver.executeScript(`return window.open("taliro://localhost/index.html") === null;`);
  assert.equal(opened, true);
  // Another host on the app's own scheme would load at once if the navigation were let through.
  await driver.executeScript(`window.location.href = "taliro://elsewhere/index.html";`);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.match(await driver.getCurrentUrl(), /^taliro:\/\/localhost\//);
  assert.equal((await driver.getAllWindowHandles()).length, 1);
  assert.deepEqual(await bridgeCall("invoke", "list_history", {}), { ok: [] });
});

test("a screenshot of the window is saved", async () => {
  const image = await driver.takeScreenshot();
  writeFileSync(screenshotPath, Buffer.from(image, "base64"));
  assert.ok(readFileSync(screenshotPath).length > 1000);
});

function exitOf(child) {
  return new Promise((resolve) => child.on("exit", (code) => resolve(code)));
}

test("a second start brings the running window forward, keeps its page as it is, and exits 0", async () => {
  await driver.executeScript("window.keptAcrossHandOver = true");
  const child = spawn(executable, [], { env: process.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  assert.equal(await exitOf(child), 0, stderr);
  assert.doesNotMatch(stderr, /already running/);
  // A call the running instance answers on its main loop, after the hand-over that came before it;
  // a page loaded again by the hand-over is then under way, and WebDriver waits for it.
  const answered = spawnSync("gdbus", ["call", "--session", "--dest", "com.mervantis.taliro-companion", "--object-path", "/com/mervantis/taliro_companion", "--method", "org.freedesktop.DBus.Properties.Get", "org.gtk.Application", "Busy"], { encoding: "utf8" });
  assert.equal(answered.status, 0, answered.stderr);
  assert.equal((await driver.getAllWindowHandles()).length, 1);
  assert.equal(await driver.executeScript("return window.keptAcrossHandOver === true"), true);
  assert.deepEqual(await bridgeCall("invoke", "list_history", {}), { ok: [] });
});

test("a context that cannot be built stops the start with status 101", async () => {
  // A user of its own, so that this start is not handed over to the running window.
  const runtime = mkdtempSync(join(scratch, "runtime-"));
  const child = spawn(executable, [], {
    env: {
      ...process.env,
      XDG_RUNTIME_DIR: runtime,
      TALIRO_DIALOG_SCRIPT: join(scratch, "missing-script.json"),
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const status = await exitOf(child);
  assert.equal(status, 101);
  assert.match(stderr, /the generated context failed during creation: cannot read the dialog script/);
});
