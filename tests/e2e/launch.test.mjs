// scripts/launch, the last step of scripts/run: it starts the local cloud service on a free port
// unless TALIRO_SIDECAR_BASE is set, points the application at it, and stops it when the
// application ends, whether its window is closed or it is killed. The window is opened through
// the script by WebKitWebDriver. Run under tests/services/with-display and with-keyring.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { openWindow } from "./webdriver.mjs";
import { labelled } from "./page_controls.mjs";

const launch = process.env.TALIRO_LAUNCH;
const buildDir = process.env.TALIRO_BUILD_DIR;
const uiDir = process.env.TALIRO_UI_DIR;
assert.ok(launch && buildDir && uiDir, "TALIRO_LAUNCH, TALIRO_BUILD_DIR and TALIRO_UI_DIR must be set");
assert.ok(process.env.XDG_DATA_HOME, "run under tests/services/with-display");

const { until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
const portFile = join(process.env.XDG_DATA_HOME, "taliro-cloud-local", "port");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const children = (pid) => {
  const found = spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).stdout;
  return found.split("\n").filter(Boolean).map(Number);
};
const command = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
};
// A process that has ended and been waited for; a zombie counts as ended too.
const ended = (pid) => {
  try {
    return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
  } catch {
    return true;
  }
};
const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

async function waitFor(condition, what, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await sleep(100);
  }
}

// Opens the window through the script; answers the window and the processes the script started.
async function openThroughLaunch() {
  const window = await openWindow({ executable: launch, uiDir, env: { ...process.env, TALIRO_BUILD_DIR: buildDir } });
  await window.driver.wait(until.elementLocated(labelled("Balance: €5.00")), 60_000);
  const [script] = children(window.webDriverPid);
  const started = children(script);
  const service = started.find((pid) => command(pid) === "taliro-cloud-lo");
  const app = started.find((pid) => command(pid) === "taliro-companio");
  assert.ok(service && app, `the script started ${started.map(command).join(", ")}`);
  const port = Number(readFileSync(portFile, "utf8"));
  assert.ok(await accepts(port), `the service does not accept on port ${port}`);
  return { window, script, service, app, port };
}

let current;
after(async () => {
  if (current) await current.window.close();
});

// Opens the window through the script, ends the run with `end`, and checks that the application
// and the service have ended and that the service's port is free again.
async function openAndEnd(end) {
  current = await openThroughLaunch();
  await end(current);
  await waitFor(() => ended(current.app), "the application has ended");
  await waitFor(() => ended(current.service), "the service has ended");
  assert.equal(await accepts(current.port), false, `port ${current.port} still accepts connections`);
  await current.window.close();
  current = undefined;
  // The next start must find the instance lock free.
  await sleep(1500);
}

describe("the local cloud service started for the window", () => {
  test("serves the window's account and stops when the window is closed", async () => {
    // The web view's close request ends the application the way the window's close button does.
    await openAndEnd(({ window }) => window.driver.close());
  });

  test("stops when the application is killed", async () => {
    await openAndEnd(({ app }) => process.kill(app, "SIGKILL"));
  });

  test("a terminated script ends the application and the service at once", async () => {
    await openAndEnd(({ script }) => process.kill(script, "SIGTERM"));
  });
});

describe("without a window", () => {
  test("the service is started only when TALIRO_SIDECAR_BASE names none", async () => {
    const run = (extra) =>
      spawnSync(launch, ["--version"], { encoding: "utf8", env: { ...process.env, TALIRO_BUILD_DIR: buildDir, ...extra } });
    const own = run({});
    assert.equal(own.status, 0, own.stderr);
    const announced = /^run: local cloud service at http:\/\/127\.0\.0\.1:(\d+)$/m.exec(own.stdout);
    assert.ok(announced, own.stdout);
    assert.match(own.stdout, /0\.1\.5/);
    assert.equal(await accepts(Number(announced[1])), false, "the service outlived the application");

    const elsewhere = run({ TALIRO_SIDECAR_BASE: "http://127.0.0.1:9" });
    assert.equal(elsewhere.status, 0, elsewhere.stderr);
    assert.doesNotMatch(elsewhere.stdout, /local cloud service/);
    assert.match(elsewhere.stdout, /0\.1\.5/);
    assert.ok(existsSync(portFile));
  });
});
