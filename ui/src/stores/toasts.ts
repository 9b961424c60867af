// The one stack of notices for every panel of the page.
import { toastLifetimeMs, type ToastType } from "../logic/toasts";
import { createStore } from "./store";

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

export const toasts = createStore<Toast[]>([]);
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let counter = 0;

export function dismissToast(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  toasts.update((list) => list.filter((toast) => toast.id !== id));
}

/** Raises a notice; one that offers an action stays until it is used or dismissed. */
export function notify(message: string, type: ToastType, action?: ToastAction): void {
  const id = `toast-${++counter}`;
  toasts.update((list) => [...list, action ? { id, message, type, action } : { id, message, type }]);
  if (action) return;
  timers.set(
    id,
    setTimeout(() => dismissToast(id), toastLifetimeMs(type)),
  );
}
