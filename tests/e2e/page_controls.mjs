// The page's controls as a user finds them (buttons by their text, notices, dialogs), and the
// desktop's web browser replaced by one that writes down the addresses it is asked to open.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const { By, until, Key } = createRequire(join(process.env.TALIRO_UI_DIR, "package.json"))("selenium-webdriver");

export const button = (text) => By.xpath(`//button[normalize-space()=${JSON.stringify(text)}]`);
/** A button of one editor ("transcript" or "summary"): both have their own "Save as file…". */
export const editorButton = (editor, text) =>
  By.xpath(`//section[@aria-labelledby="${editor}-label"]//button[normalize-space()=${JSON.stringify(text)}]`);
export const labelled = (label) => By.css(`[aria-label=${JSON.stringify(label)}]`);
export const toast = (text) => By.xpath(`//*[@class="toast-text" and normalize-space()=${JSON.stringify(text)}]`);

/** Clicks the control once it is there and enabled; answers the element. */
export async function click(driver, locator, timeoutMs = 15_000) {
  const element = await driver.wait(until.elementLocated(locator), timeoutMs);
  await driver.wait(until.elementIsEnabled(element), timeoutMs);
  // WebKit's driver scrolls the page but not a dialog's own scrolling area to a control below it.
  await driver.executeScript("const e = arguments[0]; if (e.closest('[role=dialog]')) e.scrollIntoView({ block: 'nearest' });", element);
  await element.click();
  return element;
}

/** Dismisses every notice, so that none covers a control clicked next. */
export async function dismissToasts(driver) {
  for (const close of await driver.findElements(labelled("Dismiss"))) await close.click().catch(() => {});
}

/** Waits for the notice with exactly this text, then dismisses the notices. */
export async function toastAppears(driver, text, timeoutMs = 15_000) {
  await driver.wait(until.elementLocated(toast(text)), timeoutMs);
  await dismissToasts(driver);
}

export async function waitForText(driver, text, timeoutMs = 15_000) {
  await driver.wait(until.elementLocated(By.xpath(`//*[normalize-space()=${JSON.stringify(text)}]`)), timeoutMs);
}

export async function escapeDialog(driver) {
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await driver.wait(async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0, 5_000);
}

/**
 * Makes a stand-in the desktop's handler for web addresses (through XDG_DATA_HOME and
 * XDG_CONFIG_HOME, so run under tests/services/with-display); answers a function that reads the
 * addresses opened so far.
 */
export function installBrowser(scratch) {
  const log = join(scratch, "browser.log");
  const script = join(scratch, "browser");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "stand-in-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n",
  );
  return () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
}
