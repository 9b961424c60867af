// The page's stores as components reach them: one context, handed down by main.tsx. Components
// depend on this small module, below every feature; the features' stores are made in stores.ts,
// above them all, and each store's module adds its own member to `Stores`, so that this module
// names no feature.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Toasts } from "./toasts";

/** Every store of the page; each feature's store module declares its member here. */
export interface Stores {
  toasts: Toasts;
}

export const StoresContext = createContext<Stores | null>(null);

/** The page's stores, as main.tsx handed them down. */
export function useStores(): Stores {
  const stores = useContext(StoresContext);
  if (!stores) throw new Error("The page's stores were not handed down.");
  return stores;
}
