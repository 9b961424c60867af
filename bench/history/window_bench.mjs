// The History dialog in the real window over the history in $XDG_DATA_HOME: the time from the
// window's start until History's first page is shown (the index's freshness check included), the
// first page and two searches through the window's bridge as the page calls them, and the
// resident memory of the core and of its web process with History open.
// Usage (under tests/services/with-display and with-keyring): node window_bench.mjs LABEL
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { childProcesses, openWindow } from "../../tests/e2e/webdriver.mjs";

const uiDir = process.env.TALIRO_UI_DIR;
const executable = process.env.TALIRO_EXECUTABLE;
const { By, until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
const label = process.argv[2] ?? "history";

const residentMiB = (pid) => {
  const match = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return match ? Number(match[1]) / 1024 : 0;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Milliseconds of one bridge call made inside the page, as the page makes it.
async function timedCall(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const began = performance.now();
     window.__TALIRO__.invoke(arguments[0], arguments[1]).then(
       () => done(performance.now() - began), (failure) => done("failed: " + JSON.stringify(failure)));`,
    name,
    args,
  );
}

const began = Date.now();
const env = { ...process.env, TALIRO_SIDECAR_BASE: "http://127.0.0.1:9" };
const window = await openWindow({ executable, uiDir, env });
const { driver } = window;
try {
  const history = await driver.wait(until.elementLocated(By.css('[aria-label="History"]')), 30_000);
  await driver.wait(until.elementIsEnabled(history), 30_000);
  await history.click();
  await driver.wait(
    () => driver.executeScript('return document.querySelector(".history-row") !== null || document.body.innerText.includes("No sessions yet")'),
    60_000,
  );
  const shown = Date.now() - began;
  const calls = {
    "first page": ["list_history_page", { limit: 50 }],
    "search one word": ["search_history", { query: "begroting" }],
    "search three words": ["search_history", { query: "quarterly roadmap review" }],
  };
  const figures = [];
  for (const [what, [name, args]] of Object.entries(calls)) {
    const times = [];
    for (let i = 0; i < 7; i += 1) {
      const time = await timedCall(driver, name, args);
      if (typeof time !== "number") throw new Error(`${name}: ${time}`);
      times.push(time);
    }
    figures.push(`${what} ${median(times).toFixed(0)} ms`);
  }
  const [web] = childProcesses(window.appPid).filter((pid) => /WebKitWebProces/.test(readFileSync(`/proc/${pid}/comm`, "utf8")));
  console.log(
    `${label}: History shown ${shown} ms after the start; ${figures.join(", ")} (medians of 7 through the bridge); ` +
      `resident with History open: core ${residentMiB(window.appPid).toFixed(0)} MiB, web process ${web ? residentMiB(web).toFixed(0) : "?"} MiB`,
  );
} finally {
  await window.close();
}
