// The one place where the page talks to the application: the commands of the core, the
// window's own services (dialogs, browser, version) and the events the application pushes.

import type {
  CommandArgs,
  CommandName,
  CommandResult,
  EventName,
  EventPayloads,
  Invoke,
  SaveChoice,
  ServiceArgs,
  ServiceName,
  ServiceResult,
} from "../api/commands";

export type { FileFilter, SaveChoice } from "../api/commands";

export type Unlisten = () => void;

type SaveOptions = ServiceArgs<"save_dialog">;

type DragPhase = "enter" | "over" | "drop" | "leave";

/** What the window sends with a drag event; older windows may leave members out. */
interface DragPayload {
  paths?: string[];
  position?: { x: number; y: number };
}

/** What the window sends when a button of the call offer's desktop notification is pressed. */
interface NotificationActionPayload {
  action: string;
}

/** What the window installs into the page as `window.__TALIRO__`, typed by the catalogue. */
export interface WindowChannel {
  /** Arguments left out are sent as an empty object. */
  invoke<K extends CommandName>(name: K, args?: CommandArgs<K>): Promise<CommandResult<K>>;
  service<K extends ServiceName>(name: K, args: ServiceArgs<K>): Promise<ServiceResult<K>>;
  listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten;
  listen(event: `drag-${DragPhase}`, handler: (payload: DragPayload | null) => void): Unlisten;
  listen(event: "call-notification-action", handler: (payload: NotificationActionPayload) => void): Unlisten;
}

declare global {
  interface Window {
    __TALIRO__?: WindowChannel;
  }
}

export interface DragDropEvent {
  type: DragPhase;
  paths: string[];
  position: { x: number; y: number };
}

type ArgsParameter<K extends CommandName> = keyof CommandArgs<K> extends never ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

export interface Bridge {
  /** Calls a command of the core; rejects with the TaliroError object or the rejection text. */
  invoke<K extends CommandName>(name: K, ...args: ArgsParameter<K>): Promise<CommandResult<K>>;
  /** `invoke` with the arguments always given, for logic that is handed its core calls. */
  call: Invoke;
  /** Subscribes to one of the core's events; the returned function unsubscribes. */
  listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten;
  /** Asks the user for one existing file; null when the dialog was cancelled. */
  openFileDialog(options: ServiceArgs<"open_dialog">): Promise<ServiceResult<"open_dialog">>;
  /** Asks the user where to save; null when the dialog was cancelled. */
  saveFileDialog(options: SaveOptions): Promise<string | null>;
  /** Asks where to save and in which of the filters' formats; the path ends in the chosen filter's extension. Null when cancelled. */
  chooseSaveFile(options: SaveOptions): Promise<SaveChoice | null>;
  /** The yes/no question; true when the user answered yes. */
  ask(message: string, options: Omit<ServiceArgs<"ask">, "message"> & { title: string }): Promise<boolean>;
  /** Opens an http or https address in the default browser. */
  openUrl(url: string): Promise<void>;
  /** The application's version, e.g. "0.1.5". */
  appVersion(): Promise<string>;
  /** The directory that holds config.json and the history. */
  appDataDir(): Promise<string>;
  /** Files dragged over and dropped on the window, with their real paths. */
  onDragDrop(handler: (event: DragDropEvent) => void): Unlisten;
  /** Shows the call offer on the desktop whenever the window is out of sight, replacing the one before. */
  showCallNotification(notification: ServiceArgs<"show_call_notification">): Promise<void>;
  /** Takes the call offer's desktop notification back. */
  withdrawCallNotification(): Promise<void>;
  /** A button of the call offer's desktop notification was pressed: its action. */
  onCallNotificationAction(handler: (action: string) => void): Unlisten;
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
  const chooseSaveFile = (options: SaveOptions) => channel().service("save_dialog", options);
  return {
    invoke: (name, ...args) => channel().invoke(name, args[0]),
    call: (name, args) => channel().invoke(name, args),
    listen: (event, handler) => channel().listen(event, handler),
    openFileDialog: (options) => channel().service("open_dialog", options),
    saveFileDialog: async (options) => (await chooseSaveFile(options))?.path ?? null,
    chooseSaveFile,
    ask: (message, options) => channel().service("ask", { message, ...options }),
    openUrl: async (url) => {
      await channel().service("open_url", { url });
    },
    appVersion: () => channel().service("app_version", {}),
    appDataDir: () => channel().service("app_data_dir", {}),
    onDragDrop(handler) {
      const phases: DragPhase[] = ["enter", "over", "drop", "leave"];
      const unlistens = phases.map((type) =>
        channel().listen(`drag-${type}`, (payload) => {
          handler({ type, paths: payload?.paths ?? [], position: payload?.position ?? { x: 0, y: 0 } });
        }),
      );
      return () => unlistens.forEach((unlisten) => unlisten());
    },
    showCallNotification: async (notification) => {
      await channel().service("show_call_notification", notification);
    },
    withdrawCallNotification: async () => {
      await channel().service("withdraw_call_notification", {});
    },
    onCallNotificationAction: (handler) => channel().listen("call-notification-action", (payload) => handler(payload.action)),
  };
}
