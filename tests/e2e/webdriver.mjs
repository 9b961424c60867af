// Starts the application window under WebKitWebDriver for a test file and calls into its page.
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * What a window test of the page needs from its surroundings: the executable, the page's folder,
 * the screenshot folder (made here), a scratch folder of its own named after `name`, the
 * application's data folder and the WebDriver client. Fails at once outside with-display.
 */
export function windowTestSetting(name) {
  const executable = process.env.TALIRO_EXECUTABLE;
  const uiDir = process.env.TALIRO_UI_DIR;
  const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
  if (!(executable && uiDir && screenshotDir)) throw new Error("TALIRO_EXECUTABLE, TALIRO_UI_DIR and TALIRO_SCREENSHOT_DIR must be set");
  if (!(process.env.XDG_DATA_HOME && process.env.XDG_CONFIG_HOME)) throw new Error("run under tests/services/with-display");
  mkdirSync(screenshotDir, { recursive: true });
  return {
    executable,
    uiDir,
    screenshotDir,
    scratch: mkdtempSync(join(tmpdir(), `taliro-${name}-`)),
    appData: join(process.env.XDG_DATA_HOME, "com.mervantis.taliro-companion"),
    selenium: createRequire(join(uiDir, "package.json"))("selenium-webdriver"),
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The process ids of a process's children. */
export function childProcesses(pid) {
  const found = spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).stdout;
  return found.split("\n").filter(Boolean).map(Number);
}

/** A process's name as the kernel keeps it (at most 15 characters), or null once it is gone. */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

/** Whether a process has ended; a zombie has ended too (its files, and its locks, are closed). */
export function processEnded(pid) {
  try {
    // A killed process's first thread shows as a zombie while its other threads still close the
    // files they shared, the instance lock among them: ended means no thread is left.
    return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8")) && readdirSync(`/proc/${pid}/task`).length <= 1;
  } catch {
    return true;
  }
}

/**
 * Waits until `condition()` holds, checking every 100 ms; throws naming `what` after the time
 * (a function of no arguments is asked then, so that it can say what was found).
 */
export async function waitFor(condition, what, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${typeof what === "function" ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function waitForDriver(url) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) throw new Error("WebKitWebDriver did not start");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * Opens the window with --automation; answers {driver, appPid, close()}. close()
 * returns once the application has ended, so that a next start finds its instance lock free.
 */
export async function openWindow({ executable, uiDir, env = process.env, scriptTimeoutMs = 20_000 }) {
  const require = createRequire(join(uiDir, "package.json"));
  const { WebDriver } = require("selenium-webdriver");
  const { Executor, HttpClient } = require("selenium-webdriver/http");
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const webDriverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"], env });
  await waitForDriver(url);
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), {
    browserName: "taliro-companion",
    "webkitgtk:browserOptions": { binary: executable, args: ["--automation"] },
  });
  await driver.manage().setTimeouts({ script: scriptTimeoutMs });
  const [appPid] = childProcesses(webDriverProcess.pid).filter((pid) => processName(pid) === "taliro-companio");
  if (!appPid) throw new Error("the application does not run under WebKitWebDriver");
  return {
    driver,
    appPid,
    close: async () => {
      await driver.quit().catch(() => {});
      await waitFor(() => processEnded(appPid), "the application has ended").catch(() => process.kill(appPid, "SIGKILL"));
      await waitFor(() => processEnded(appPid), "the application has ended");
      webDriverProcess.kill();
    },
  };
}

// Opens the window against the stand-in cloud at `cloudBase`, with the system dialogs answered
// from `answers` in order and, when `dark` is set, the dark appearance. Resolves to the window
// and the path of the dialog log.
export async function openAppWindow({ executable, uiDir, scratch, cloudBase, answers = [], dark = false }) {
  const script = join(scratch, `dialogs-${Date.now()}.json`);
  writeFileSync(script, JSON.stringify(answers));
  const env = { ...process.env, TALIRO_DIALOG_SCRIPT: script, TALIRO_SIDECAR_BASE: cloudBase };
  if (dark) env.GTK_THEME = "Adwaita:dark";
  return { window: await openWindow({ executable, uiDir, env }), dialogLog: `${script}.log` };
}

/** Lets the web view paint the latest state (two animation frames), then saves a screenshot. */
export async function saveScreenshot(driver, path) {
  await driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  await new Promise((resolve) => setTimeout(resolve, 300));
  writeFileSync(path, Buffer.from(await driver.takeScreenshot(), "base64"));
}

/** Calls the bridge inside the page; answers {ok: result} or {failed: rejection}. */
export function bridgeCall(driver, method, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     try {
       window.__TALIRO__[arguments[0]](arguments[1], arguments[2]).then(
         (value) => done({ ok: value === undefined ? null : value }),
         (failure) => done({ failed: failure }));
     } catch (error) {
       done({ failed: "threw: " + error.message });
     }`,
    method,
    name,
    args,
  );
}
