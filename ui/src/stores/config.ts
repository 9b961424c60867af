// The configuration document in memory: loaded once at start, every change saved before it counts.
import { appDataDir, invoke } from "../bridge";
import { defaultConfig, invalidConfigBackupName, parseConfig, serializeConfig, withChanges, type ConfigDocument } from "../logic/config";
import { errorText } from "../logic/errorText";
import { log } from "../logic/logger";
import { repairStyleIds } from "../logic/styles";
import { newUuid } from "../logic/uuid";
import { createStore } from "./store";
import { notify } from "./toasts";

export interface ConfigState {
  document: ConfigDocument;
  error: string;
  loaded: boolean;
}

export const config = createStore<ConfigState>({ document: defaultConfig(), error: "", loaded: false });

// A stored document that failed the check, kept until a copy of it has been written aside.
let invalidStored: string | null = null;
// A stored file the core could not read at all; the core moves it aside when a save replaces it.
let unreadableStored = false;

const save = (document: ConfigDocument) => invoke("save_app_config", { configData: serializeConfig(document) });

export async function loadConfig(): Promise<void> {
  try {
    const stored = await invoke("load_app_config").catch((error: unknown) => {
      unreadableStored = typeof error === "object" && error !== null && (error as { type?: unknown }).type === "FileReadError";
      throw error;
    });
    if (stored === null) {
      const document = defaultConfig();
      await save(document);
      config.set({ document, error: "", loaded: true });
      return;
    }
    let parsed: ConfigDocument;
    try {
      parsed = parseConfig(stored);
    } catch (error) {
      invalidStored = stored;
      throw error;
    }
    // Styles that share an id would be edited and deleted together: each later one gets its own.
    const { styles, repaired } = repairStyleIds(parsed.summaryStyles, newUuid);
    const document = repaired === 0 ? parsed : withChanges(parsed, { summaryStyles: styles });
    config.set({ document, error: "", loaded: true });
    if (repaired > 0) await save(document).catch((error: unknown) => setConfigError(errorText(error)));
  } catch (error) {
    config.set({ document: defaultConfig(), error: errorText(error), loaded: true });
  }
}

// The first change after a failed check would replace the stored document: copy it aside first.
async function backUpInvalidStored(): Promise<boolean> {
  if (invalidStored === null) return true;
  try {
    const path = `${await appDataDir()}/${invalidConfigBackupName(new Date())}`;
    await invoke("write_text_file", { path, content: invalidStored });
    invalidStored = null;
    notify(`Your previous settings could not be read and were replaced by the defaults. A copy was kept at ${path}`, "warning");
    return true;
  } catch (error) {
    log.error("Could not keep a copy of the unreadable settings:", errorText(error));
    return false;
  }
}

async function tellWhereTheUnreadableFileWent(): Promise<void> {
  if (!unreadableStored) return;
  unreadableStored = false;
  const dir = await appDataDir().catch(() => "the application's data folder");
  notify(`Your previous settings could not be read and were replaced by the defaults. The unreadable file was kept in ${dir}`, "warning");
}

/** Saves the changed document and only then makes it current; false when nothing changed. */
async function saveConfig(document: ConfigDocument): Promise<boolean> {
  if (!(await backUpInvalidStored())) {
    config.update((state) => ({ ...state, error: "The unreadable settings could not be copied aside" }));
    return false;
  }
  try {
    await save(document);
    config.update((state) => ({ ...state, document, error: "" }));
  } catch (error) {
    config.update((state) => ({ ...state, error: errorText(error) }));
    return false;
  }
  await tellWhereTheUnreadableFileWent();
  return true;
}

/** A change worked out from the last saved document: the keys it changes and its answer, or why it is refused. */
export type ConfigChange<T> = (document: ConfigDocument) => { changes: Partial<ConfigDocument>; value: T } | { refused: string };
export type ChangeOutcome<T> = { saved: true; value: T } | { saved: false; refused?: string };

// Changes wait for the one before them, so that each builds on what was saved last.
let lastChange: Promise<unknown> = Promise.resolve();

export function changeConfigWith<T>(change: ConfigChange<T>): Promise<ChangeOutcome<T>> {
  const next = lastChange.then(async (): Promise<ChangeOutcome<T>> => {
    const { document } = config.get();
    const built = change(document);
    if ("refused" in built) return { saved: false, refused: built.refused };
    return (await saveConfig(withChanges(document, built.changes))) ? { saved: true, value: built.value } : { saved: false };
  });
  lastChange = next.catch(() => {});
  return next;
}

export async function changeConfig(changes: Partial<ConfigDocument>): Promise<boolean> {
  return (await changeConfigWith(() => ({ changes, value: null }))).saved;
}

export function setConfigError(error: string): void {
  config.update((state) => ({ ...state, error }));
}
