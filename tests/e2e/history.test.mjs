// History over a long list in the real window: 300 sessions on disk, the first page at opening,
// more on scrolling, a search that narrows the list, and an entry fetched whole into the editors.
// Saves screenshots of History with a search, light and dark, and of a search the core refuses.
// Run under tests/services/with-display and a gnome-keyring (tests/services/with-keyring).
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openAppWindow, saveScreenshot, windowTestSetting } from "./webdriver.mjs";
import { button, click, dismissToasts, labelled, toastAppears } from "./page_controls.mjs";

const { executable, uiDir, screenshotDir, scratch, appData, selenium } = windowTestSetting("history");
const { By, until } = selenium;
const historyDir = join(appData, "history");
mkdirSync(historyDir, { recursive: true });

// Session i of 300: every tenth a budget meeting in Dutch, the others stand-ups.
const topics = (i) => (i % 10 === 0 ? ["Begroting", "We bespraken de begroting voor het café in Zürich."] : ["Stand-up", `Stand-up number ${i} about the release.`]);
for (let i = 0; i < 300; i += 1) {
  const day = String(1 + (i % 28)).padStart(2, "0");
  const id = `2026${String(1 + Math.floor(i / 28)).padStart(2, "0")}${day}0900${String(i % 60).padStart(2, "0")}_s${i}`;
  const [styleName, transcript] = topics(i);
  writeFileSync(
    join(historyDir, `${id}.json`),
    JSON.stringify({ id, createdAt: "2026-03-04T09:00:00.000Z", kind: "meeting", styleId: "notes", styleName, transcript, summary: `Summary of session ${i}.` }),
  );
}

let app;
let driver;
// Counted inside the page in one step: rows replaced while WebDriver makes handles for them are
// reported as stale.
const rows = () => driver.executeScript('return document.querySelectorAll(".history-row").length');

async function openHistory() {
  await click(driver, labelled("History"));
  await driver.wait(async () => (await rows()) >= 50, 20_000);
}

async function searchFor(text) {
  const field = await driver.findElement(labelled("Search sessions"));
  await field.sendKeys(text);
  await driver.wait(async () => (await rows()) === 30, 15_000);
}

for (const dark of [false, true]) {
  describe(dark ? "in dark appearance" : "in light appearance", () => {
    after(() => app?.close());

    test("History pages, searches and loads an entry", async () => {
      app = (await openAppWindow({ executable, uiDir, scratch, cloudBase: "http://127.0.0.1:9", dark })).window;
      driver = app.driver;
      await openHistory();
      assert.equal(await rows(), 50);
      if (!dark) {
        // Scrolling to the end brings the next page.
        await driver.executeScript('const box = document.querySelector(".history-scroll"); box.scrollTop = box.scrollHeight;');
        await driver.wait(async () => (await rows()) === 100, 15_000);
      }
      await searchFor("begroting cafe zur");
      const marks = await driver.findElements(By.css(".history-preview mark"));
      assert.ok(marks.length > 0);
      await dismissToasts(driver);
      await saveScreenshot(driver, join(screenshotDir, `history-search-${dark ? "dark" : "light"}.png`));
      if (dark) return;

      await driver.findElement(labelled("Search sessions")).sendKeys(" nothing-like-this");
      await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="No sessions match"]')), 15_000);
      // A new search, as if the field were emptied and typed into.
      const typeSearch = (text) =>
        driver.executeScript(
          `const field = document.querySelector('[aria-label="Search sessions"]');
           field.value = arguments[0];
           field.dispatchEvent(new Event("input", { bubbles: true }));`,
          text,
        );
      // The field takes no more than the core searches; text put there past it is refused by the
      // core, and the refusal stands in place of the list.
      assert.equal(await driver.findElement(labelled("Search sessions")).getAttribute("maxlength"), "500");
      await typeSearch("begroting ".repeat(51));
      const refusal = await driver.wait(until.elementLocated(By.css(".history-search + .error-box")), 15_000);
      assert.equal(await refusal.getText(), "Search text is too long");
      assert.equal(await rows(), 0);
      await saveScreenshot(driver, join(screenshotDir, "history-search-refused-light.png"));
      await typeSearch("stand-up number 117");
      await driver.wait(async () => (await rows()) === 1, 15_000);
      await click(driver, By.css(".history-toggle"));
      await click(driver, button("Load into editor"));
      await toastAppears(driver, "Session loaded — you can summarize it again with any style");
      assert.equal(await driver.findElement(By.id("transcript")).getAttribute("value"), "Stand-up number 117 about the release.");
    });
  });
}
