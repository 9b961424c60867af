import { dismissToast, toasts } from "../stores/toasts";
import { useStore } from "../stores/store";
import { CloseIcon } from "./icons";

/** Every notice of the page in one stack, oldest on top, above every dialog. */
export function Toasts() {
  const list = useStore(toasts);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {list.map((toast) => (
        <div key={toast.id} class={`toast toast-${toast.type}`} role={toast.type === "error" ? "alert" : undefined}>
          <span class="toast-text">{toast.message}</span>
          {toast.action && (
            <button
              type="button"
              class="small"
              onClick={() => {
                dismissToast(toast.id);
                toast.action?.run();
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" class="icon-button" aria-label="Dismiss" title="Dismiss" onClick={() => dismissToast(toast.id)}>
            <CloseIcon />
          </button>
        </div>
      ))}
    </div>
  );
}
