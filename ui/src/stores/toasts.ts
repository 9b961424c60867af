// The one stack of notices for every panel of the page.
import { toastLifetimeMs, type ToastType } from "../logic/toasts";
import { createStore } from "./store";

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
}

export const toasts = createStore<Toast[]>([]);
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let counter = 0;

export function dismissToast(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  toasts.update((list) => list.filter((toast) => toast.id !== id));
}

export function notify(message: string, type: ToastType): void {
  const id = `toast-${++counter}`;
  toasts.update((list) => [...list, { id, message, type }]);
  timers.set(
    id,
    setTimeout(() => dismissToast(id), toastLifetimeMs(type)),
  );
}
