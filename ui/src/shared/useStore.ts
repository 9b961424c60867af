// The hook that lets a component render a store.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ReadableStore } from "./store";

/** The store's current value; the component renders again whenever it changes. */
export function useStore<T>(store: ReadableStore<T>): T {
  const [, setTick] = useState(0);
  const value = store.get();
  const rendered = useRef(value);
  rendered.current = value;
  useEffect(() => {
    const rerender = () => setTick((tick) => tick + 1);
    const unsubscribe = store.subscribe(rerender);
    // A change between the render and this subscription would otherwise go unseen.
    if (store.get() !== rendered.current) rerender();
    return unsubscribe;
  }, [store]);
  return value;
}
