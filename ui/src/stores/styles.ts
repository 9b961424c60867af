// The style operations on the stored document. Each works on the list as last saved, in turn,
// so that two made at once both count.
import { activeStyle, type ConfigDocument } from "../logic/config";
import { addStyle, deleteStyle, deleteStyles, importStyles, restoreStyles, updateStyle, type StyleFields, type StyleList } from "../logic/styles";
import { newUuid } from "../logic/uuid";
import { changeConfigWith, setConfigError, type ChangeOutcome } from "./config";

const listOf = (document: ConfigDocument): StyleList => ({ styles: document.summaryStyles, activeStyleId: activeStyle(document).id });
const asChanges = (list: StyleList) => ({ summaryStyles: list.styles, activeStyleId: list.activeStyleId });

/** Adds a style (`id` null) or replaces the one with `id` by the editor's four keys. */
export async function saveStyle(id: string | null, fields: StyleFields): Promise<boolean> {
  const outcome = await changeConfigWith(({ summaryStyles }) => ({
    changes: { summaryStyles: id === null ? addStyle(summaryStyles, fields, newUuid()) : updateStyle(summaryStyles, { id, ...fields }) },
    value: null,
  }));
  return outcome.saved;
}

// A refusal of the delete rules is the configuration's error; the dialog says it in its own words.
function refusalIsConfigError<T>(outcome: ChangeOutcome<T>): ChangeOutcome<T> {
  if (!outcome.saved && outcome.refused) setConfigError(outcome.refused);
  return outcome;
}

/** "kept" when it is the last style, "failed" when the save failed. */
export async function removeStyle(id: string): Promise<"deleted" | "kept" | "failed"> {
  const outcome = refusalIsConfigError(
    await changeConfigWith((document) => {
      const deleted = deleteStyle(listOf(document), id);
      return deleted.ok ? { changes: asChanges(deleted.value), value: null } : { refused: deleted.error };
    }),
  );
  return outcome.saved ? "deleted" : outcome.refused ? "kept" : "failed";
}

/** The number deleted: 0 when none exists or none would remain, null when the save failed. */
export async function removeStyles(ids: ReadonlySet<string>): Promise<number | null> {
  const outcome = refusalIsConfigError(
    await changeConfigWith((document) => {
      const deleted = deleteStyles(listOf(document), ids);
      if (!deleted.ok) return { refused: deleted.error };
      if (deleted.value.count === 0) return { refused: "" };
      return { changes: asChanges(deleted.value), value: deleted.value.count };
    }),
  );
  if (outcome.saved) return outcome.value;
  return outcome.refused === undefined ? null : 0;
}

/** The number imported, or the import rule's message; null when the save failed. */
export async function importStyleFile(text: string): Promise<number | string | null> {
  const outcome = await changeConfigWith(({ summaryStyles }) => {
    const imported = importStyles(summaryStyles, text, newUuid);
    if (!imported.ok) return { refused: imported.error };
    return { changes: { summaryStyles: [...summaryStyles, ...imported.value] }, value: imported.value.length };
  });
  if (outcome.saved) return outcome.value;
  return outcome.refused ?? null;
}

/** The number of shipped styles put back: 0 when they were as shipped, null when the save failed. */
export async function restoreOriginalStyles(): Promise<number | null> {
  const outcome = await changeConfigWith((document) => {
    const restored = restoreStyles(listOf(document));
    return restored.count === 0 ? { refused: "" } : { changes: asChanges(restored), value: restored.count };
  });
  if (outcome.saved) return outcome.value;
  return outcome.refused === undefined ? null : 0;
}
