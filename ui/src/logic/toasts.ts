// How long each kind of notice stays.

export type ToastType = "success" | "info" | "warning" | "error";

export function toastLifetimeMs(type: ToastType): number {
  return type === "error" ? 6_000 : type === "warning" ? 5_000 : 3_000;
}
