// The configuration document in memory: loaded once at start, every change saved before it counts.
import { appDataDir, invoke } from "../bridge";
import { defaultConfig, invalidConfigBackupName, parseConfig, serializeConfig, withChanges, type ConfigDocument } from "../logic/config";
import { errorText } from "../logic/errorText";
import { log } from "../logic/logger";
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

export async function loadConfig(): Promise<void> {
  try {
    const stored = await invoke("load_app_config");
    if (stored === null) {
      const document = defaultConfig();
      await invoke("save_app_config", { configData: serializeConfig(document) });
      config.set({ document, error: "", loaded: true });
      return;
    }
    try {
      config.set({ document: parseConfig(stored), error: "", loaded: true });
    } catch (error) {
      invalidStored = stored;
      throw error;
    }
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

/** Saves the changed document and only then makes it current; false when nothing changed. */
export async function saveConfig(document: ConfigDocument): Promise<boolean> {
  if (!(await backUpInvalidStored())) {
    config.update((state) => ({ ...state, error: "The unreadable settings could not be copied aside" }));
    return false;
  }
  try {
    await invoke("save_app_config", { configData: serializeConfig(document) });
    config.update((state) => ({ ...state, document, error: "" }));
    return true;
  } catch (error) {
    config.update((state) => ({ ...state, error: errorText(error) }));
    return false;
  }
}

export function changeConfig(changes: Partial<ConfigDocument>): Promise<boolean> {
  return saveConfig(withChanges(config.get().document, changes));
}

export function setConfigError(error: string): void {
  config.update((state) => ({ ...state, error }));
}
