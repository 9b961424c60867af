// A stand-in for the window's channel: each test gets fake timers, a fresh set of answers and
// fresh stores over it, and every call is written down in order.
import { beforeEach, vi } from "vitest";
import { createBridge, type WindowChannel } from "../src/shared/bridge";
import type { Stores } from "../src/shared/storesContext";
import { createStores } from "../src/stores";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface StandInBridge {
  answers: Record<string, Answer>;
  calls: Array<[string, Record<string, unknown>]>;
  /** The names of the calls so far, in order. */
  names(): string[];
  /** The arguments of every call of `name`, in order. */
  argsOf(name: string): Array<Record<string, unknown>>;
  /** Hands an event to the page's listeners of that name. */
  emit(event: string, payload: unknown): void;
  /** The page's stores, made afresh over this stand-in. */
  stores(): Stores;
}

export function useStandInBridge(): StandInBridge {
  const call = async (name: string, args: Record<string, unknown> = {}) => {
    bridge.calls.push([name, args]);
    const answer = bridge.answers[name];
    if (!answer) throw `no answer for ${name}`;
    return answer(args);
  };
  // The answers are set per test and untyped, so the stand-in is only claimed to be the channel.
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const listen = (event: string, handler: (payload: unknown) => void) => {
    const handlers = listeners.get(event) ?? new Set();
    listeners.set(event, handlers.add(handler));
    return () => handlers.delete(handler);
  };
  const channel = { invoke: call, service: call, listen } as unknown as WindowChannel;
  const bridge: StandInBridge = {
    answers: {},
    calls: [],
    names: () => bridge.calls.map(([name]) => name),
    argsOf: (name) => bridge.calls.filter(([called]) => called === name).map(([, args]) => args),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
    stores: () => createStores(createBridge(() => channel)),
  };
  beforeEach(() => {
    vi.useFakeTimers();
    // The capture panel reads the web view's user agent, which Node does not have.
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64)" });
    bridge.calls = [];
    bridge.answers = {};
    listeners.clear();
  });
  return bridge;
}
