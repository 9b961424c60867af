// The style operations on the stored document, and the Summary styles dialog's actions around
// them. Each change works on the list as last saved, in turn, so that two made at once both count.
import type { Bridge } from "../shared/bridge";
import { errorText } from "../shared/errorText";
import type { Toasts } from "../shared/toasts";
import { newUuid } from "../shared/uuid";
import { activeStyle, type ConfigDocument } from "../settings/config";
import type { ChangeOutcome, ConfigStore } from "../settings/configStore";
import {
  addStyle,
  deleteStyle,
  deleteStyles,
  exportStyles,
  importStyles,
  restoreStyles,
  updateStyle,
  type Style,
  type StyleFields,
  type StyleList,
} from "../settings/styles";

const listOf = (document: ConfigDocument): StyleList => ({ styles: document.summaryStyles, activeStyleId: activeStyle(document).id });
const asChanges = (list: StyleList) => ({ summaryStyles: list.styles, activeStyleId: list.activeStyleId });
const jsonFilter = [{ name: "JSON", extensions: ["json"] }];

export type StylesStore = ReturnType<typeof createStylesStore>;

declare module "../shared/storesContext" {
  interface Stores {
    styles: StylesStore;
  }
}

export function createStylesStore(bridge: Bridge, config: ConfigStore, toasts: Toasts) {
  const { notify } = toasts;

  // A refusal of the delete rules is the configuration's error; the dialog says it in its own words.
  function refusalIsConfigError<T>(outcome: ChangeOutcome<T>): ChangeOutcome<T> {
    if (!outcome.saved && outcome.refused) config.setError(outcome.refused);
    return outcome;
  }

  /** The editor's Save: adds a style (`id` null) or replaces the one with `id`; true once saved. */
  async function saveStyle(id: string | null, fields: StyleFields): Promise<boolean> {
    if (fields.name.trim() === "") {
      notify("Style name is required", "error");
      return false;
    }
    const named = { ...fields, name: fields.name.trim() };
    const outcome = await config.changeWith(({ summaryStyles }) => ({
      changes: { summaryStyles: id === null ? addStyle(summaryStyles, named, newUuid()) : updateStyle(summaryStyles, { id, ...named }) },
      value: null,
    }));
    if (outcome.saved) notify(id === null ? "Style added" : "Style updated", "success");
    return outcome.saved;
  }

  /** "kept" when it is the last style, "failed" when the save failed. */
  async function removeStyle(id: string): Promise<"deleted" | "kept" | "failed"> {
    const outcome = refusalIsConfigError(
      await config.changeWith((document) => {
        const deleted = deleteStyle(listOf(document), id);
        return deleted.ok ? { changes: asChanges(deleted.value), value: null } : { refused: deleted.error };
      }),
    );
    return outcome.saved ? "deleted" : outcome.refused ? "kept" : "failed";
  }

  /** A row's Delete, once confirmed; true when the style went. */
  async function askAndRemoveStyle(style: Style): Promise<boolean> {
    const confirmed = await bridge.ask(`Delete the style "${style.name}"? This cannot be undone.`, { title: "Delete style", severity: "warning" });
    if (!confirmed) return false;
    const outcome = await removeStyle(style.id);
    if (outcome === "kept") notify("You need at least one summary style, so this one was kept.", "error");
    if (outcome !== "deleted") return false;
    notify("Style deleted", "success");
    return true;
  }

  /** The number deleted: 0 when none exists or none would remain, null when the save failed. */
  async function removeStyles(ids: ReadonlySet<string>): Promise<number | null> {
    const outcome = refusalIsConfigError(
      await config.changeWith((document) => {
        const deleted = deleteStyles(listOf(document), ids);
        if (!deleted.ok) return { refused: deleted.error };
        if (deleted.value.count === 0) return { refused: "" };
        return { changes: asChanges(deleted.value), value: deleted.value.count };
      }),
    );
    if (outcome.saved) return outcome.value;
    return outcome.refused === undefined ? null : 0;
  }

  /** The selection bar's Delete, once confirmed; true when the styles went. */
  async function askAndRemoveStyles(ids: ReadonlySet<string>): Promise<boolean> {
    const confirmed = await bridge.ask(`Delete ${ids.size} style(s)? This cannot be undone.`, { title: "Delete styles", severity: "warning" });
    if (!confirmed) return false;
    const deleted = await removeStyles(ids);
    if (deleted === 0) notify("You need at least one summary style, so nothing was deleted.", "error");
    if (!deleted) return false;
    notify(`Deleted ${deleted} style(s)`, "success");
    return true;
  }

  /** Export: every style, or only `chosen`; true when the chosen ones were written. */
  async function exportToFile(chosen?: ReadonlySet<string>): Promise<boolean> {
    try {
      const path = await bridge.saveFileDialog({ defaultPath: "summary_styles.json", filters: jsonFilter });
      if (path === null) return false;
      const { summaryStyles } = config.state.get().document;
      await bridge.invoke("write_text_file", { path, content: exportStyles(summaryStyles, chosen) });
      notify(chosen ? `Exported ${chosen.size} style(s)` : "All styles exported", "success");
      return chosen !== undefined;
    } catch (error) {
      notify(errorText(error), "error");
      return false;
    }
  }

  /** The number imported, or the import rule's message; null when the save failed. */
  async function importStyleText(text: string): Promise<number | string | null> {
    const outcome = await config.changeWith(({ summaryStyles }) => {
      const imported = importStyles(summaryStyles, text, newUuid);
      if (!imported.ok) return { refused: imported.error };
      return { changes: { summaryStyles: [...summaryStyles, ...imported.value] }, value: imported.value.length };
    });
    if (outcome.saved) return outcome.value;
    return outcome.refused ?? null;
  }

  async function importFromFile(): Promise<void> {
    try {
      const path = await bridge.openFileDialog({ filters: jsonFilter });
      if (path === null) return;
      const imported = await importStyleText(await bridge.invoke("read_text_file", { path }));
      if (typeof imported === "string") notify(imported, "error");
      else if (imported !== null) notify(`Imported ${imported} style(s)`, "success");
    } catch (error) {
      notify(errorText(error), "error");
    }
  }

  /** The number of shipped styles put back: 0 when they were as shipped, null when the save failed. */
  async function restoreOriginals(): Promise<number | null> {
    const outcome = await config.changeWith((document) => {
      const restored = restoreStyles(listOf(document));
      return restored.count === 0 ? { refused: "" } : { changes: asChanges(restored), value: restored.count };
    });
    if (outcome.saved) return outcome.value;
    return outcome.refused === undefined ? null : 0;
  }

  /** Settings' "Restore original styles", once confirmed. */
  async function askAndRestoreOriginals(): Promise<void> {
    const confirmed = await bridge.ask(
      "Put the original summary styles back?\nStyles you made yourself are kept — only the originals are restored, including any you edited or deleted.",
      { title: "Restore original styles", severity: "warning" },
    );
    if (!confirmed) return;
    const restored = await restoreOriginals();
    if (restored === 0) notify("The original styles were already as they shipped.", "info");
    else if (restored !== null) notify(`Restored ${restored} original style(s)`, "success");
  }

  return { saveStyle, removeStyle, askAndRemoveStyle, askAndRemoveStyles, exportToFile, importFromFile, askAndRestoreOriginals };
}
