import { beforeEach, describe, expect, it, vi } from "vitest";
import { createToasts } from "../../src/shared/toasts";

describe("the toast stack", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("numbers toasts and keeps them 3, 5 or 6 seconds by kind", () => {
    const toasts = createToasts();
    toasts.notify("one", "error");
    toasts.notify("two", "success");
    toasts.notify("three", "warning");
    toasts.notify("four", "info");
    const messages = () => toasts.list.get().map((toast) => toast.message);
    expect(toasts.list.get().map((toast) => toast.id)).toEqual(["toast-1", "toast-2", "toast-3", "toast-4"]);
    vi.advanceTimersByTime(2_999);
    expect(messages()).toEqual(["one", "two", "three", "four"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(["one", "three"]);
    vi.advanceTimersByTime(2_000);
    expect(messages()).toEqual(["one"]);
    vi.advanceTimersByTime(1_000);
    expect(messages()).toEqual([]);
  });

  it("cancels the timer of a dismissed toast", () => {
    const toasts = createToasts();
    toasts.notify("one", "error");
    toasts.dismiss("toast-1");
    expect(toasts.list.get()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a toast that offers an action stays until it is used, and using it runs the action once", () => {
    const toasts = createToasts();
    const run = vi.fn();
    const action = { label: "Use English", run };
    toasts.notify("refused", "error", action);
    vi.advanceTimersByTime(60_000);
    expect(toasts.list.get()).toEqual([expect.objectContaining({ message: "refused", actions: [action] })]);
    toasts.use(toasts.list.get()[0]!);
    expect(toasts.list.get()).toEqual([]);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("a toast that offers two actions runs the one used, once, and goes", () => {
    const toasts = createToasts();
    const english = { label: "Use English", run: vi.fn(() => true) };
    const model = { label: "Choose a model…", run: vi.fn(() => true) };
    toasts.offer("refused", "error", english, model);
    expect(toasts.list.get()[0]!.actions).toEqual([english, model]);
    toasts.use(toasts.list.get()[0]!, model);
    expect(toasts.list.get()).toEqual([]);
    expect(model.run).toHaveBeenCalledTimes(1);
    expect(english.run).not.toHaveBeenCalled();
  });

  it("an action that cannot be done now keeps its notice and button", () => {
    const toasts = createToasts();
    toasts.notify("refused", "error", { label: "Use English", run: () => false });
    toasts.use(toasts.list.get()[0]!);
    expect(toasts.list.get()).toEqual([expect.objectContaining({ message: "refused", actions: [expect.anything()] })]);
  });

  it("a withdrawn action takes the button away, and the notice goes like any other", () => {
    const toasts = createToasts();
    const withdraw = toasts.offer("refused", "error", { label: "Use English", run: () => true });
    withdraw();
    expect(toasts.list.get()).toEqual([{ id: "toast-1", message: "refused", type: "error" }]);
    vi.advanceTimersByTime(6_000);
    expect(toasts.list.get()).toEqual([]);
    withdraw();
    expect(vi.getTimerCount()).toBe(0);
  });
});
