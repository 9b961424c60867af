// The History dialog in the real window over the history directory $TALIRO_BENCH_HISTORY, linked
// into the fresh application-data directory with-display gives the window (its index not yet
// built): the time from the click on History until its first page shows, and from the window's
// start; how many sessions the page then shows; how much longer until the index is built; the first page, the page at offset 9,950 and two
// searches through the window's bridge as the page calls them, with the totals they answer; and
// the resident memory of the core and of its web process with History open.
// Usage (under tests/services/with-display and with-keyring): node window_bench.mjs LABEL
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, symlinkSync } from "node:fs";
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

// Milliseconds of one bridge call made inside the page, as the page makes it, and its answer.
async function timedCall(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const began = performance.now();
     window.__TALIRO__.invoke(arguments[0], arguments[1]).then(
       (answer) => done({ ms: performance.now() - began, answer }), (failure) => done("failed: " + JSON.stringify(failure)));`,
    name,
    args,
  );
}

const totalText = (page) => `${page.total.toLocaleString("en-US")}${page.totalIsLowerBound ? "+" : ""}`;

const appData = join(process.env.XDG_DATA_HOME, "com.mervantis.taliro-companion");
if (process.env.TALIRO_BENCH_HISTORY) {
  mkdirSync(appData, { recursive: true });
  symlinkSync(process.env.TALIRO_BENCH_HISTORY, join(appData, "history"));
}
const began = Date.now();
const env = { ...process.env, TALIRO_SIDECAR_BASE: "http://127.0.0.1:9" };
const window = await openWindow({ executable, uiDir, env, scriptTimeoutMs: 600_000 });
const { driver } = window;
try {
  const history = await driver.wait(until.elementLocated(By.css('[aria-label="History"]')), 30_000);
  await driver.wait(until.elementIsEnabled(history), 30_000);
  // Clicked and watched inside the page, so that WebDriver's own round trips are not counted.
  const afterClick = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const began = performance.now();
     const shown = () => document.querySelector(".history-row") !== null || document.body.innerText.includes("No sessions yet");
     const look = () => (shown() ? done(performance.now() - began) : requestAnimationFrame(look));
     arguments[0].click();
     look();`,
    history,
  );
  const shown = Date.now() - began;
  // The sessions the page shows: its rows and the count its "Show more" button gives.
  const showing = await driver.executeScript(
    `const more = /\\(([\\d,]+)\\+? left\\)/.exec(document.querySelector(".history-more")?.textContent ?? "");
     return document.querySelectorAll(".history-row").length + (more ? Number(more[1].replaceAll(",", "")) : 0);`,
  );
  // The first page comes from the file names while the index is first built; the calls below
  // are timed once a search answers from the index.
  const builtAfter = Date.now();
  for (;;) {
    const timed = await timedCall(driver, "search_history", { query: "begroting" });
    if (typeof timed === "string") throw new Error(`search_history: ${timed}`);
    if (timed.answer.indexing === undefined) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const indexWait = Date.now() - builtAfter;
  const calls = {
    "first page": ["list_history_page", { limit: 50 }],
    "page at offset 9,950": ["list_history_page", { offset: 9950, limit: 50 }],
    "search one word": ["search_history", { query: "begroting" }],
    "search three words": ["search_history", { query: "quarterly roadmap review" }],
  };
  const figures = [];
  for (const [what, [name, args]] of Object.entries(calls)) {
    const times = [];
    let answer;
    for (let i = 0; i < 7; i += 1) {
      const timed = await timedCall(driver, name, args);
      if (typeof timed === "string") throw new Error(`${name}: ${timed}`);
      times.push(timed.ms);
      answer = timed.answer;
    }
    const found = name === "search_history" ? `, ${totalText(answer)} found` : "";
    figures.push(`${what} ${median(times).toFixed(1)} ms${found}`);
  }
  const [web] = childProcesses(window.appPid).filter((pid) => /WebKitWebProces/.test(readFileSync(`/proc/${pid}/comm`, "utf8")));
  console.log(
    `${label}: the page shows ${showing.toLocaleString("en-US")} sessions; History's first page shown ${afterClick.toFixed(0)} ms after the click ` +
      `(${shown} ms after the start); the index built ${(indexWait / 1000).toFixed(1)} s after that; ${figures.join(", ")} (medians of 7 through the bridge); ` +
      `resident with History open: core ${residentMiB(window.appPid).toFixed(0)} MiB, web process ${web ? residentMiB(web).toFixed(0) : "?"} MiB`,
  );
} finally {
  await window.close();
}
