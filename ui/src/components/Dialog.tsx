// The one dialog frame: role="dialog" with aria-modal, takes the focus, keeps Tab inside, gives the
// focus back on close; Escape and the backdrop close it when the dialog allows.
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

export function Dialog({ title, onClose, closeOnBackdrop = true, closeLabel = "Close", layer = "dialog", children, ...rest }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useRef(`dialog-title-${++titleCounter}`).current;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first = panel.current?.querySelector<HTMLElement>(focusable);
    (first ?? panel.current)?.focus();
    return () => previous?.focus?.();
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose?.();
      return;
    }
    if (event.key !== "Tab" || !panel.current) return;
    const items = Array.from(panel.current.querySelectorAll<HTMLElement>(focusable));
    if (items.length === 0) return event.preventDefault();
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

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
        onKeyDown={onKeyDown}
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
