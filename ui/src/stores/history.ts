// The history list, read at start and after each change this page makes.
import { invoke } from "../bridge";
import type { HistoryEntry } from "../core/commands";
import { errorText } from "../logic/errorText";
import { createStore } from "./store";

export const history = createStore<{ entries: HistoryEntry[]; error: string }>({ entries: [], error: "" });

export async function loadHistory(): Promise<void> {
  try {
    const entries = await invoke("list_history");
    history.set({ entries, error: "" });
  } catch (error) {
    history.update((state) => ({ ...state, error: errorText(error) }));
  }
}

async function changeThenLoad(change: () => Promise<unknown>): Promise<void> {
  try {
    await change();
  } catch (error) {
    history.update((state) => ({ ...state, error: errorText(error) }));
    throw error;
  }
  await loadHistory();
}

export const addHistoryEntry = (entry: HistoryEntry) => changeThenLoad(() => invoke("save_history_entry", { entry }));
export const removeHistoryEntry = (id: string) => changeThenLoad(() => invoke("delete_history_entry", { id }));
