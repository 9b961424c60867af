// The application's own local cloud service, in a build whose default service is "local": the
// window starts it, a command-line call beside the window uses it instead of starting another,
// and it stops when the application ends, whether its window is closed or it is killed. Run
// under tests/services/with-display and with-keyring.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { childProcesses, openWindow, processEnded, processName, waitFor } from "./webdriver.mjs";
import { labelled } from "./page_controls.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
assert.ok(executable && uiDir, "TALIRO_EXECUTABLE and TALIRO_UI_DIR must be set");
assert.ok(process.env.XDG_RUNTIME_DIR, "run under tests/services/with-display");

const { until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
const addressFile = join(process.env.XDG_RUNTIME_DIR, "com.mervantis.taliro-companion.cloud-local.address");
const env = { ...process.env };
delete env.TALIRO_SIDECAR_BASE;

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
const portOf = (address) => Number(new URL(address.trim()).port);

const invoke = (...args) => spawnSync(executable, ["invoke", ...args], { encoding: "utf8", env });

// Opens the window, which registers against the service it starts itself.
async function openOwn() {
  const window = await openWindow({ executable, uiDir, env });
  await window.driver.wait(until.elementLocated(labelled("Balance: €5.00")), 120_000);
  const app = window.appPid;
  const service = childProcesses(app).find((pid) => processName(pid) === "taliro-cloud-lo");
  assert.ok(service, `the application started ${childProcesses(app).map(processName).join(", ")}`);
  const address = readFileSync(addressFile, "utf8");
  assert.ok(await accepts(portOf(address)), `the service does not accept at ${address}`);
  return { window, app, service, address };
}

let current;
after(async () => {
  if (current) await current.window.close();
});

// Opens the window, ends the application with `end`, and checks that the application and the
// service have ended, the service's port is free again and its address is gone.
async function openAndEnd(end) {
  current = await openOwn();
  await end(current);
  await waitFor(() => processEnded(current.app), "the application has ended");
  await waitFor(() => processEnded(current.service), "the service has ended");
  assert.equal(await accepts(portOf(current.address)), false, `${current.address} still accepts connections`);
  assert.equal(existsSync(addressFile), false, "the service's address outlived it");
  await current.window.close();
  current = undefined;
}

describe("the window's own local cloud service", () => {
  test("serves a command-line call beside the window and stops when the window is closed", async () => {
    await openAndEnd(async ({ window, address }) => {
      const status = invoke("cloud_status");
      assert.equal(status.status, 0, status.stderr);
      assert.equal(JSON.parse(status.stdout).balance_display_eur, 5);
      // A second service would have written its own address and removed it again at its end.
      assert.equal(readFileSync(addressFile, "utf8"), address);
      // The web view's close request ends the application the way the window's close button does.
      await window.driver.close();
    });
  });

  test("stops when the application is killed", async () => {
    await openAndEnd(({ app }) => process.kill(app, "SIGKILL"));
  });
});

describe("without a window", () => {
  test("a cloud call starts a service of its own only for itself, and --version none", async () => {
    const version = spawnSync(executable, ["--version"], { encoding: "utf8", env });
    assert.equal(version.status, 0, version.stderr);
    assert.match(version.stdout, /0\.1\.5/);
    assert.equal(existsSync(addressFile), false);

    const status = invoke("cloud_ensure_registered");
    assert.equal(status.status, 0, status.stderr);
    assert.equal(JSON.parse(status.stdout).balance_display_eur, 5);
    assert.equal(existsSync(addressFile), false, "the service outlived the call");
  });
});
