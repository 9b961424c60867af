// A stand-in for the window's channel: each test gets fake timers, a fresh set of answers and
// fresh stores over it, and every call is written down in order.
import { beforeEach, vi } from "vitest";
import { createBridge, type WindowChannel } from "../src/shared/bridge";
import type { Stores } from "../src/shared/storesContext";
import { createStores } from "../src/stores";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface StandInBridge {
  answers: Record<string, Answer>;
  /** Every call but the settings handed over to the core (apply_…), which `handedOver` keeps. */
  calls: Array<[string, Record<string, unknown>]>;
  handedOver: Array<[string, Record<string, unknown>]>;
  /** The names of the calls so far, in order. */
  names(): string[];
  /** The arguments of every call of `name`, in order, settings handed over included. */
  argsOf(name: string): Array<Record<string, unknown>>;
  /** The page's stores, made afresh over this stand-in. */
  stores(): Stores;
  /** Delivers an event to the page's listeners of that name, as the core emits one. */
  emit(event: string, payload: unknown): void;
}

export function useStandInBridge(): StandInBridge {
  const call = async (name: string, args: Record<string, unknown> = {}) => {
    // Every store's tests count its calls exactly; settings handed over at each load and change
    // are another store's, so they are kept apart.
    (name.startsWith("apply_") ? bridge.handedOver : bridge.calls).push([name, args]);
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
    handedOver: [],
    names: () => bridge.calls.map(([name]) => name),
    argsOf: (name) => [...bridge.calls, ...bridge.handedOver].filter(([called]) => called === name).map(([, args]) => args),
    stores: () => createStores(createBridge(() => channel)),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
  };
  beforeEach(() => {
    vi.useFakeTimers();
    // The capture panel reads the web view's user agent, which Node does not have.
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64)" });
    bridge.calls = [];
    bridge.handedOver = [];
    // The core takes the settings handed over at every load; a test that cares answers otherwise.
    bridge.answers = { apply_model_settings: () => null };
    listeners.clear();
  });
  return bridge;
}
