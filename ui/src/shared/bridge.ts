// The one place where the page talks to the application: the commands of the core, the
// window's own services (dialogs, browser, version) and the events the application pushes.

import type { CommandArgs, CommandName, CommandResult, EventName, EventPayloads } from "../api/commands";

export type Unlisten = () => void;

/** What the window installs into the page as `window.__TALIRO__`. */
export interface WindowChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  shell(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __TALIRO__?: WindowChannel;
  }
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export type AskKind = "info" | "warning" | "error";

export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
}

type ArgsParameter<K extends CommandName> = keyof CommandArgs<K> extends never ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

export interface Bridge {
  /** Calls a command of the core; rejects with the TaliroError object or the rejection text. */
  invoke<K extends CommandName>(name: K, ...args: ArgsParameter<K>): Promise<CommandResult<K>>;
  /** Subscribes to one of the core's events; the returned function unsubscribes. */
  listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten;
  /** Asks the user for one existing file; null when the dialog was cancelled. */
  openFileDialog(options: { title?: string; filters?: FileFilter[] }): Promise<string | null>;
  /** Asks the user where to save; null when the dialog was cancelled. */
  saveFileDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  /** The yes/no question; true when the user answered yes. */
  ask(message: string, options: { title: string; kind?: AskKind }): Promise<boolean>;
  /** Opens an http or https address in the default browser. */
  openUrl(url: string): Promise<void>;
  /** The application's version, e.g. "0.1.5". */
  appVersion(): Promise<string>;
  /** The directory that holds config.json and the history. */
  appDataDir(): Promise<string>;
  /** Files dragged over and dropped on the window, with their real paths. */
  onDragDrop(handler: (event: DragDropEvent) => void): Unlisten;
}

const missingChannel = "The application bridge is not available: this page is not running inside Taliro Companion.";

/** The window's channel, looked up at each call so that a page opened elsewhere fails with a clear text. */
export function windowChannel(): WindowChannel {
  const found = window.__TALIRO__;
  if (!found) throw missingChannel;
  return found;
}

/** The bridge over `channel`, which is asked for the window's channel at each call. */
export function createBridge(channel: () => WindowChannel = windowChannel): Bridge {
  const shell = (name: string, args?: Record<string, unknown>) => channel().shell(name, args);
  return {
    invoke: async (name, ...args) => (await channel().invoke(name, (args[0] ?? {}) as Record<string, unknown>)) as never,
    listen: (event, handler) => channel().listen(event, (payload) => handler(payload as never)),
    openFileDialog: async (options) => (await shell("open_dialog", { ...options })) as string | null,
    saveFileDialog: async (options) => (await shell("save_dialog", { ...options })) as string | null,
    ask: async (message, options) => (await shell("ask", { message, ...options })) as boolean,
    openUrl: async (url) => {
      await shell("open_url", { url });
    },
    appVersion: async () => (await shell("app_version")) as string,
    appDataDir: async () => (await shell("app_data_dir")) as string,
    onDragDrop(handler) {
      const kinds = ["enter", "over", "drop", "leave"] as const;
      const unlistens = kinds.map((type) =>
        channel().listen(`drag-${type}`, (raw) => {
          const payload = (raw ?? {}) as Partial<DragDropEvent>;
          handler({ type, paths: payload.paths ?? [], position: payload.position ?? { x: 0, y: 0 } });
        }),
      );
      return () => unlistens.forEach((unlisten) => unlisten());
    },
  };
}
