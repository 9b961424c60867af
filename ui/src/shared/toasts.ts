// The one stack of notices for every panel of the page.
import { createStore, type ReadableStore } from "./store";

export type ToastType = "success" | "info" | "warning" | "error";

/** One thing a notice offers to do, as a button on it; using it dismisses the notice. */
export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  action?: ToastAction;
}

/** How long each kind of notice stays. */
export function toastLifetimeMs(type: ToastType): number {
  return type === "error" ? 6_000 : type === "warning" ? 5_000 : 3_000;
}

export interface Toasts {
  readonly list: ReadableStore<Toast[]>;
  /** Raises a notice; one that offers an action stays until it is used or dismissed. */
  notify(message: string, type: ToastType, action?: ToastAction): void;
  dismiss(id: string): void;
  /** The notice's own button: it goes, and then its action runs. */
  use(toast: Toast): void;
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
  return {
    list,
    notify(message, type, action) {
      const id = `toast-${++counter}`;
      list.update((toasts) => [...toasts, action ? { id, message, type, action } : { id, message, type }]);
      if (action) return;
      timers.set(
        id,
        setTimeout(() => dismiss(id), toastLifetimeMs(type)),
      );
    },
    dismiss,
    use(toast) {
      dismiss(toast.id);
      toast.action?.run();
    },
  };
}
