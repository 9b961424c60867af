// The one stack of notices for every panel of the page.
import { createStore, type ReadableStore } from "./store";

export type ToastType = "success" | "info" | "warning" | "error";

/** One thing a notice offers to do, as a button on it; using it dismisses the notice. */
export interface ToastAction {
  label: string;
  /** Does it; false when it cannot be done now (having said why), and the notice stays. */
  run(): boolean;
}

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  /** The buttons it offers, in order; each is its own stop of the keyboard's Tab. */
  actions?: ToastAction[];
}

/** How long each kind of notice stays. */
export function toastLifetimeMs(type: ToastType): number {
  return type === "error" ? 6_000 : type === "warning" ? 5_000 : 3_000;
}

export interface Toasts {
  readonly list: ReadableStore<Toast[]>;
  /** Raises a notice; one that offers an action stays until it is used or dismissed. */
  notify(message: string, type: ToastType, action?: ToastAction): void;
  /**
   * Raises a notice that offers `actions`, and answers a function that takes the buttons off it
   * while it is still there; the notice then goes like any other.
   */
  offer(message: string, type: ToastType, ...actions: [ToastAction, ...ToastAction[]]): () => void;
  dismiss(id: string): void;
  /** A button of the notice (its first when none is named): its action runs, and the notice goes unless the action could not be done. */
  use(toast: Toast, action?: ToastAction): void;
}

export function createToasts(): Toasts {
  const list = createStore<Toast[]>([]);
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  let counter = 0;
  const dismiss = (id: string) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
    list.update((toasts) => toasts.filter((toast) => toast.id !== id));
  };
  const expire = (id: string, type: ToastType) => timers.set(id, setTimeout(() => dismiss(id), toastLifetimeMs(type)));
  const raise = (message: string, type: ToastType, actions: ToastAction[]) => {
    const id = `toast-${++counter}`;
    list.update((toasts) => [...toasts, actions.length > 0 ? { id, message, type, actions } : { id, message, type }]);
    if (actions.length === 0) expire(id, type);
    return id;
  };
  return {
    list,
    notify(message, type, action) {
      raise(message, type, action ? [action] : []);
    },
    offer(message, type, ...actions) {
      const id = raise(message, type, actions);
      return () => {
        if (!list.get().some((toast) => toast.id === id && toast.actions)) return;
        list.update((toasts) => toasts.map((toast) => (toast.id === id ? { id, message, type } : toast)));
        expire(id, type);
      };
    },
    dismiss,
    use(toast, action = toast.actions?.[0]) {
      if (action?.run() !== false) dismiss(toast.id);
    },
  };
}
