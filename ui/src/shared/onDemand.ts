// Something loaded on first demand, such as a part of the page the first view does not show.

export interface OnDemand<T> {
  /** The value once a load has finished; undefined before. */
  current(): T | undefined;
  /** Starts the load unless one is running or has finished; a failed load is tried again at the next demand. */
  load(): Promise<T>;
}

export function onDemand<T>(fetch: () => Promise<T>): OnDemand<T> {
  let value: T | undefined;
  let pending: Promise<T> | null = null;
  return {
    current: () => value,
    load() {
      pending ??= fetch().then(
        (fetched) => (value = fetched),
        (error: unknown) => {
          pending = null;
          throw error;
        },
      );
      return pending;
    },
  };
}
