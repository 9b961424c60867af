// The views the first page does not show (the dialogs) are scripts of their own, loaded when first
// opened or once the first page has shown, so that the start parses only what it paints. Their
// styles stay in the one style sheet: a view that arrives late still lays out at once.
import type { ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";
import { errorText } from "./errorText";
import { onDemand, type OnDemand } from "./onDemand";
import { useStores } from "./storesContext";

const views: Array<OnDemand<unknown>> = [];

/** A component that renders the one `load` answers, once its script is in; nothing before. */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const view = onDemand(load);
  views.push(view);
  return function LazyView(props: P) {
    const { toasts } = useStores();
    const [, setArrived] = useState(false);
    const Loaded = view.current();
    useEffect(() => {
      if (Loaded) return undefined;
      let mounted = true;
      view.load().then(
        () => mounted && setArrived(true),
        (error: unknown) => toasts.notify(`This window could not be opened: ${errorText(error)}`, "error"),
      );
      return () => {
        mounted = false;
      };
    }, []);
    return Loaded ? <Loaded {...props} /> : null;
  };
}

/** Loads every lazy view's script in the background, so that none keeps the user waiting when first opened. */
export function preloadLazyViews(): void {
  // A failure here is told when the view is opened and its load is tried again.
  for (const view of views) view.load().catch(() => undefined);
}
