// The one place where the page talks to the application: the commands of the core, the
// window's own services (dialogs, browser, version) and the events the application pushes.

import type { CommandArgs, CommandName, CommandResult, EventName, EventPayloads } from "./core/commands";

export type Unlisten = () => void;

interface TaliroBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  shell(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __TALIRO__?: TaliroBridge;
  }
}

const missingBridge = "The application bridge is not available: this page is not running inside Taliro Companion.";

function bridge(): TaliroBridge {
  const found = window.__TALIRO__;
  if (!found) throw missingBridge;
  return found;
}

type ArgsParameter<K extends CommandName> = keyof CommandArgs<K> extends never ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls a command of the core; rejects with the TaliroError object or the rejection text. */
export async function invoke<K extends CommandName>(name: K, ...args: ArgsParameter<K>): Promise<CommandResult<K>> {
  return (await bridge().invoke(name, (args[0] ?? {}) as Record<string, unknown>)) as CommandResult<K>;
}

/** Subscribes to one of the core's events; the returned function unsubscribes. */
export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten {
  return bridge().listen(event, (payload) => handler(payload as EventPayloads[E]));
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Asks the user for one existing file; null when the dialog was cancelled. */
export async function openFileDialog(options: { title?: string; filters?: FileFilter[] }): Promise<string | null> {
  return (await bridge().shell("open_dialog", { ...options })) as string | null;
}

/** Asks the user where to save; null when the dialog was cancelled. */
export async function saveFileDialog(options: {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}): Promise<string | null> {
  return (await bridge().shell("save_dialog", { ...options })) as string | null;
}

export type AskKind = "info" | "warning" | "error";

/** The yes/no question; true when the user answered yes. */
export async function ask(message: string, options: { title: string; kind?: AskKind }): Promise<boolean> {
  return (await bridge().shell("ask", { message, ...options })) as boolean;
}

/** Opens an http or https address in the default browser. */
export async function openUrl(url: string): Promise<void> {
  await bridge().shell("open_url", { url });
}

/** The application's version, e.g. "0.1.5". */
export async function appVersion(): Promise<string> {
  return (await bridge().shell("app_version")) as string;
}

/** The directory that holds config.json and the history. */
export async function appDataDir(): Promise<string> {
  return (await bridge().shell("app_data_dir")) as string;
}

export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
}

/** Files dragged over and dropped on the window, with their real paths. */
export function onDragDrop(handler: (event: DragDropEvent) => void): Unlisten {
  const kinds = ["enter", "over", "drop", "leave"] as const;
  const unlistens = kinds.map((type) =>
    bridge().listen(`drag-${type}`, (raw) => {
      const payload = (raw ?? {}) as Partial<DragDropEvent>;
      handler({ type, paths: payload.paths ?? [], position: payload.position ?? { x: 0, y: 0 } });
    }),
  );
  return () => unlistens.forEach((unlisten) => unlisten());
}
