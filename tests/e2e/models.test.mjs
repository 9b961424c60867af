// Settings → Models in the real window with its own local service, as a new user meets it: from
// Settings alone, Transcription pointed at a Whisper-compatible stand-in and Summaries at an
// Ollama-compatible one (both on 127.0.0.1), reached from the built-in recogniser's refusal of
// Dutch and each tested for real, Dutch chosen, a Dutch recording transcribed by the one and
// summarised by the other. The key typed is in the Secret
// Service and in no file of the user's. Saves screenshots of Models, light and dark. Run under
// tests/services/with-display and with-keyring.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openWindow, saveScreenshot } from "./webdriver.mjs";
import { button, click, dismissToasts, escapeDialog, labelled, toast, toastAppears, waitForText } from "./page_controls.mjs";

const executable = process.env.TALIRO_EXECUTABLE;
const uiDir = process.env.TALIRO_UI_DIR;
const screenshotDir = process.env.TALIRO_SCREENSHOT_DIR;
assert.ok(executable && uiDir && screenshotDir, "TALIRO_EXECUTABLE, TALIRO_UI_DIR and TALIRO_SCREENSHOT_DIR must be set");
mkdirSync(screenshotDir, { recursive: true });
const { By, until } = createRequire(join(uiDir, "package.json"))("selenium-webdriver");
const scratch = mkdtempSync(join(tmpdir(), "taliro-models-"));

const spoken = "Goedemorgen allemaal. Vandaag bespreken we het budget voor volgend jaar.";
const speech = join(scratch, "vergadering.wav");
execFileSync("espeak-ng", ["-v", "nl", "-w", speech, spoken]);
const noSpeakers = "This transcription model does not tell voices apart, so the transcript has no speakers.";

const readBody = (request) =>
  new Promise((resolve) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks)));
  });
const formField = (body, name) => new RegExp(`name="${name}"\\r\\n\\r\\n([^\\r]*)`).exec(body.toString("latin1"))?.[1] ?? null;

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${server.address().port}/v1`;
}

// The Whisper-compatible stand-in: no key, its model listed, every transcription answered in
// Dutch as verbose JSON with segments and no speakers.
const whisperModel = "whisper-large-v3";
const transcriptions = [];
const whisper = createServer(async (request, response) => {
  const body = await readBody(request);
  response.setHeader("Content-Type", "application/json");
  if (request.method === "GET" && request.url === "/v1/models") return response.end(JSON.stringify({ object: "list", data: [{ id: whisperModel }] }));
  if (request.method !== "POST" || request.url !== "/v1/audio/transcriptions") {
    response.statusCode = 404;
    return response.end(JSON.stringify({ error: { message: "not found" } }));
  }
  transcriptions.push({ model: formField(body, "model"), language: formField(body, "language"), bytes: body.length });
  response.end(JSON.stringify({ text: spoken, language: "dutch", duration: 5, segments: [{ id: 0, start: 0, end: 5, text: ` ${spoken}` }] }));
});
const whisperBase = await listen(whisper);

// The Ollama-compatible stand-in: its model listed and the key it expects; a chat answered whole,
// or as server-sent events when it asks for a stream.
const key = "sk-models-window-test";
const summary = "Samenvatting: het team bespreekt het budget voor volgend jaar.";
const heard = [];
const ollama = createServer(async (request, response) => {
  const body = await readBody(request);
  heard.push({ path: request.url, authorization: request.headers.authorization });
  response.setHeader("Content-Type", "application/json");
  if (request.headers.authorization !== `Bearer ${key}`) {
    response.statusCode = 401;
    return response.end(JSON.stringify({ error: { message: "wrong key" } }));
  }
  if (request.url === "/v1/models") return response.end(JSON.stringify({ object: "list", data: [{ id: "llama3.1:8b" }] }));
  if (!JSON.parse(body.toString("utf8")).stream) return response.end(JSON.stringify({ choices: [{ message: { content: summary } }] }));
  response.setHeader("Content-Type", "text/event-stream");
  const event = (delta, finish = null) => `data: ${JSON.stringify({ object: "chat.completion.chunk", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  for (const word of summary.split(/(?<= )/)) response.write(event({ content: word }));
  response.end(`${event({}, "stop")}data: [DONE]\n\n`);
});
const ollamaBase = await listen(ollama);

let window;
after(async () => {
  if (window) await window.close();
  whisper.close();
  ollama.close();
});

// Opens the window with its own service; the file dialog answers the Dutch recording each time.
async function openApp(dark) {
  if (window) await window.close();
  const env = { ...process.env, TALIRO_DIALOG_SCRIPT: join(scratch, `dialogs-${Date.now()}.json`) };
  writeFileSync(env.TALIRO_DIALOG_SCRIPT, JSON.stringify([speech, speech]));
  delete env.TALIRO_SIDECAR_BASE;
  if (dark) env.GTK_THEME = "Adwaita:dark";
  window = await openWindow({ executable, uiDir, env });
  const { driver } = window;
  await driver.wait(until.elementLocated(labelled("Balance: €5.00")), 120_000);
  return driver;
}

async function modelsInView(driver) {
  const models = await driver.wait(until.elementLocated(By.css("#settings-models")), 15_000);
  await driver.executeScript("arguments[0].scrollIntoView({block: 'start'})", models);
}

// Chooses a server for one group of Models, types its address, key and model, and presses Test.
async function pointAt(driver, group, { base, apiKey, model }) {
  await click(driver, By.css(`#models-${group}-server`));
  const url = await driver.wait(until.elementLocated(By.css(`#models-${group}-url`)), 15_000);
  await url.sendKeys(base, "\t");
  if (apiKey) {
    await (await driver.findElement(By.css(`#models-${group}-key`))).sendKeys(apiKey, "\t");
    await waitForText(driver, "The key is kept in your keyring.");
  }
  await (await driver.findElement(By.css(`#models-${group}-model`))).sendKeys(model, "\t");
  await click(driver, By.css(`#models-${group}-test`));
  const check = await driver.findElement(By.css(`#models-${group}-check`));
  const working = `Reached and working: "${model}" answered.`;
  await driver.wait(async () => (await check.getText()) === working, 60_000).catch(async (error) => {
    throw new Error(`${group}'s Test says "${await check.getText()}" rather than "${working}"`, { cause: error });
  });
}

// The Secret Service's items of one entry of the application, found over the session bus as any
// client of it finds them.
function keyringItems(service, account) {
  const found = execFileSync(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems", `{'service': '${service}', 'account': '${account}'}`],
    { encoding: "utf8" },
  );
  return [...found.matchAll(/'(\/org\/freedesktop\/secrets\/collection\/[^']+)'/g)].map(([, item]) => item);
}

describe("Settings → Models", () => {
  test("from Settings alone, a Dutch recording is transcribed by a Whisper server and summarised by an Ollama server", async () => {
    const driver = await openApp(false);
    // The built-in recogniser refuses Dutch, and its notice leads to Models.
    await click(driver, button("Upload"));
    await click(driver, button("One voice"));
    const refusal = await driver.wait(until.elementLocated(toast("The built-in recogniser understands English only.")), 60_000);
    const actions = await refusal.findElements(By.xpath("./parent::*//button"));
    assert.deepEqual(await Promise.all(actions.map((action) => action.getText())), ["Use English", "Choose a model…", ""]);
    await click(driver, button("Choose a model…"));
    await modelsInView(driver);
    assert.deepEqual(transcriptions, [], "nothing reached a server before one was chosen");

    await pointAt(driver, "transcription", { base: whisperBase, model: whisperModel });
    assert.deepEqual(transcriptions.map(({ model }) => model), [whisperModel], "the Test sent one silent transcription");
    await pointAt(driver, "summaries", { base: ollamaBase, apiKey: key, model: "llama3.1:8b" });
    assert.deepEqual(
      heard.map(({ path }) => path),
      ["/v1/models", "/v1/chat/completions"],
    );
    await saveScreenshot(driver, join(screenshotDir, "settings-models.png"));
    await click(driver, By.xpath('//label[normalize-space()="Nederlands (Dutch)"]/input'));
    await escapeDialog(driver);

    // The Dutch recording as an upload of several voices: the server does not tell them apart,
    // which is said once, and its Dutch transcript arrives.
    await click(driver, button("Upload"));
    await click(driver, button("Multiple voices"));
    const transcript = await driver.findElement(By.css("#transcript"));
    await driver.wait(async () => (await transcript.getAttribute("value")) === spoken, 120_000);
    assert.equal((await driver.findElements(toast(noSpeakers))).length, 1);
    const sent = transcriptions.at(-1);
    assert.equal(transcriptions.length, 2);
    assert.equal(sent.model, whisperModel);
    assert.equal(sent.language, "nl");
    await saveScreenshot(driver, join(screenshotDir, "models-dutch-transcript.png"));
    await dismissToasts(driver);

    await click(driver, button("Summarize"));
    await toastAppears(driver, "Summary ready", 60_000);
    assert.match(await driver.findElement(By.css("#summary")).getAttribute("value"), new RegExp(summary));
    assert.ok(heard.every(({ authorization }) => authorization === `Bearer ${key}`));
    await saveScreenshot(driver, join(screenshotDir, "models-summary.png"));

    // The key went to the Secret Service (the server, which takes no other, heard it with every
    // request), and to no file of the user's (the settings, the history, the service's ledger,
    // the runtime directory).
    assert.equal(keyringItems("com.mervantis.taliro-vault.cloud", "model_key_summaries").length, 1);
    const places = ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"].map((name) => process.env[name]).filter(Boolean);
    const holders = spawnSync("grep", ["-rlF", "--exclude-dir=keyrings", key, ...places], { encoding: "utf8" });
    assert.equal(holders.stdout, "", `the key is in ${holders.stdout}`);
    await window.close();
    window = undefined;
  });

  test("looks right in the dark, the settings kept", async () => {
    const driver = await openApp(true);
    await click(driver, labelled("Settings"));
    await modelsInView(driver);
    const url = await driver.findElement(By.css("#models-summaries-url"));
    assert.equal(await url.getAttribute("value"), ollamaBase);
    await saveScreenshot(driver, join(screenshotDir, "settings-models-dark.png"));
  });
});
