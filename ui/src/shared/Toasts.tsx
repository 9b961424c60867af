import { useStores } from "./storesContext";
import { CloseIcon } from "./icons";
import { useStore } from "./useStore";

/** Every notice of the page in one stack, oldest on top, above every dialog. */
export function Toasts() {
  const { toasts } = useStores();
  const list = useStore(toasts.list);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {list.map((toast) => (
        <div key={toast.id} class={`toast toast-${toast.type}`} role={toast.type === "error" ? "alert" : undefined}>
          <span class="toast-text">{toast.message}</span>
          {toast.actions && toast.actions.length > 0 && (
            <div class="toast-actions">
              {toast.actions.map((action) => (
                <button key={action.label} type="button" class="small" onClick={() => toasts.use(toast, action)}>
                  {action.label}
                </button>
              ))}
            </div>
          )}
          <button type="button" class="icon-button" aria-label="Dismiss" title="Dismiss" onClick={() => toasts.dismiss(toast.id)}>
            <CloseIcon />
          </button>
        </div>
      ))}
    </div>
  );
}
