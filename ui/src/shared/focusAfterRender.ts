// Moves the focus once the next render is on screen: for a control that takes the place of the one
// that had the focus (a deleted row, a list that gave way to an editor), so it does not fall to the page.
import { useEffect, useState } from "preact/hooks";

type Find = () => HTMLElement | null | undefined;

export function useFocusAfterRender(): (find: Find) => void {
  const [find, setFind] = useState<Find | null>(null);
  useEffect(() => {
    if (!find) return;
    find()?.focus();
    setFind(null);
  }, [find]);
  return (next) => setFind(() => next);
}

/** The row at `index` of `rows`, or the last one when the list got shorter. */
export function rowNear<T extends Element>(rows: NodeListOf<T> | undefined, index: number): T | undefined {
  return rows && rows.length > 0 ? rows[Math.min(index, rows.length - 1)] : undefined;
}
