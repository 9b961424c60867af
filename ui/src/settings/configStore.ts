// The configuration document in memory: loaded once at start, every change saved before it counts.
// Also what the Settings dialog shows beside it: the core's input sources and the version.
import type { MicrophoneSource } from "../api/commands";
import type { Bridge } from "../shared/bridge";
import { errorText } from "../shared/errorText";
import { isErrorOfKind } from "../shared/taliroError";
import { log } from "../shared/logger";
import { createStore, patcher } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import { newUuid } from "../shared/uuid";
import { repairStyleIds } from "./styles";
import { defaultConfig, invalidConfigBackupName, parseConfig, serializeConfig, withChanges, type ConfigDocument } from "./config";

export interface ConfigState {
  document: ConfigDocument;
  error: string;
  loaded: boolean;
  /** The core's input sources, asked for each time the Settings dialog opens. */
  microphones: MicrophoneSource[];
  /** The application's version, once it has answered. */
  version: string | null;
}

/** A change worked out from the last saved document: the keys it changes and its answer, or why it is refused. */
export type ConfigChange<T> = (document: ConfigDocument) => { changes: Partial<ConfigDocument>; value: T } | { refused: string };
export type ChangeOutcome<T> = { saved: true; value: T } | { saved: false; refused?: string };

export type ConfigStore = ReturnType<typeof createConfigStore>;

declare module "../shared/storesContext" {
  interface Stores {
    config: ConfigStore;
  }
}

export function createConfigStore(bridge: Bridge, toasts: Toasts) {
  const state = createStore<ConfigState>({ document: defaultConfig(), error: "", loaded: false, microphones: [], version: null });
  const patch = patcher(state);
  // A stored document that failed the check, kept until a copy of it has been written aside.
  let invalidStored: string | null = null;
  // A stored file the core could not read at all; the core moves it aside when a save replaces it.
  let unreadableStored = false;
  // Changes wait for the one before them, so that each builds on what was saved last.
  let lastChange: Promise<unknown> = Promise.resolve();

  const save = (document: ConfigDocument) => bridge.invoke("save_app_config", { configData: serializeConfig(document) });
  const setError = (error: string) => patch({ error });

  /** Loads the document once at start; `answer` is a load_app_config call made before the store was (main.tsx). */
  async function load(answer: Promise<string | null> = bridge.invoke("load_app_config")): Promise<void> {
    try {
      const stored = await answer.catch((error: unknown) => {
        unreadableStored = isErrorOfKind(error, "FileReadError");
        throw error;
      });
      if (stored === null) {
        const document = defaultConfig();
        await save(document);
        patch({ document, error: "", loaded: true });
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
      patch({ document, error: "", loaded: true });
      if (repaired > 0) await save(document).catch((error: unknown) => setError(errorText(error)));
    } catch (error) {
      patch({ document: defaultConfig(), error: errorText(error), loaded: true });
    }
  }

  // The first change after a failed check would replace the stored document: copy it aside first.
  async function backUpInvalidStored(): Promise<boolean> {
    if (invalidStored === null) return true;
    try {
      const path = `${await bridge.appDataDir()}/${invalidConfigBackupName(new Date())}`;
      await bridge.invoke("write_text_file", { path, content: invalidStored });
      invalidStored = null;
      toasts.notify(`Your previous settings could not be read and were replaced by the defaults. A copy was kept at ${path}`, "warning");
      return true;
    } catch (error) {
      log.error("Could not keep a copy of the unreadable settings:", errorText(error));
      return false;
    }
  }

  async function tellWhereTheUnreadableFileWent(): Promise<void> {
    if (!unreadableStored) return;
    unreadableStored = false;
    const dir = await bridge.appDataDir().catch(() => "the application's data folder");
    toasts.notify(`Your previous settings could not be read and were replaced by the defaults. The unreadable file was kept in ${dir}`, "warning");
  }

  /** Saves the changed document and only then makes it current; false when nothing changed. */
  async function saveConfig(document: ConfigDocument): Promise<boolean> {
    if (!(await backUpInvalidStored())) {
      setError("The unreadable settings could not be copied aside");
      return false;
    }
    try {
      await save(document);
      patch({ document, error: "" });
    } catch (error) {
      setError(errorText(error));
      return false;
    }
    await tellWhereTheUnreadableFileWent();
    return true;
  }

  function changeWith<T>(change: ConfigChange<T>): Promise<ChangeOutcome<T>> {
    const next = lastChange.then(async (): Promise<ChangeOutcome<T>> => {
      const { document } = state.get();
      const built = change(document);
      if ("refused" in built) return { saved: false, refused: built.refused };
      return (await saveConfig(withChanges(document, built.changes))) ? { saved: true, value: built.value } : { saved: false };
    });
    lastChange = next.catch(() => {});
    return next;
  }

  async function change(changes: Partial<ConfigDocument>): Promise<boolean> {
    return (await changeWith(() => ({ changes, value: null }))).saved;
  }

  /** The Settings dialog opens: its input sources (none shown when the core lists none) and the version. */
  function loadDialogFacts(): void {
    patch({ microphones: [], version: null });
    bridge.invoke("list_microphones").then(
      (microphones) => patch({ microphones }),
      () => patch({ microphones: [] }),
    );
    bridge.appVersion().then(
      (version) => patch({ version }),
      () => patch({ version: null }),
    );
  }

  return { state, load, changeWith, change, setError, loadDialogFacts };
}
