// The one dialog frame: role="dialog" with aria-modal, takes the focus (to [data-autofocus] if any), keeps Tab inside (and on
// the notices' Dismiss buttons), gives the focus back on close; Escape and the backdrop close it when the dialog allows.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { CloseIcon } from "./icons";

const focusable = 'button:not([disabled]), [href], input:not([disabled]), textarea:not([disabled]), select, [tabindex]:not([tabindex="-1"])';

interface DialogProps {
  title: ComponentChildren;
  /** Escape, the close button and (unless turned off) the backdrop call it; absent while nothing may close. */
  onClose?: (() => void) | undefined;
  closeOnBackdrop?: boolean;
  closeLabel?: string;
  class?: string;
  layer?: "dialog" | "credit";
  children: ComponentChildren;
}

let titleCounter = 0;
// Open dialogs, newest last: keys go to the topmost only.
const openDialogs: number[] = [];

export function Dialog({ title, onClose, closeOnBackdrop = true, closeLabel = "Close", layer = "dialog", children, ...rest }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const id = useRef(++titleCounter).current;
  const titleId = `dialog-title-${id}`;
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first = panel.current?.querySelector<HTMLElement>("[data-autofocus]") ?? panel.current?.querySelector<HTMLElement>(focusable);
    (first ?? panel.current)?.focus();
    openDialogs.push(id);
    // On the document, so that Escape and Tab work also when the focused control went away.
    const onKeyDown = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== id || !panel.current) return;
      if (event.key === "Escape") {
        event.preventDefault();
        close.current?.();
        return;
      }
      if (event.key !== "Tab") return;
      // The notices sit above every dialog, so their Dismiss buttons take their turn after the dialog's controls.
      const items = [...panel.current.querySelectorAll<HTMLElement>(focusable), ...document.querySelectorAll<HTMLElement>(".toasts button")];
      const at = items.indexOf(document.activeElement as HTMLElement);
      if (items.length === 0) return event.preventDefault();
      const next = at === -1 ? 0 : event.shiftKey ? (at === 0 ? items.length - 1 : -1) : at === items.length - 1 ? 0 : -1;
      if (next !== -1) {
        event.preventDefault();
        items[next]!.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      openDialogs.splice(openDialogs.indexOf(id), 1);
      // The control that opened the dialog may have gone with what the dialog did; the page then takes the focus.
      (previous?.isConnected ? previous : document.querySelector<HTMLElement>("main"))?.focus?.();
    };
  }, []);

  return (
    <div
      class={`backdrop backdrop-${layer}`}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && closeOnBackdrop) onClose?.();
      }}
    >
      <div
        ref={panel}
        class={`dialog ${rest.class ?? ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <div class="dialog-head">
          <h2 id={titleId}>{title}</h2>
          {onClose && (
            <button type="button" class="icon-button" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
              <CloseIcon />
            </button>
          )}
        </div>
        {children}
      </div>
    </div>
  );
}
