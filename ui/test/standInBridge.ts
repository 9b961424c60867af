// A stand-in for the window's bridge: each test gets fresh modules, fake timers and a fresh set of
// answers, and every call is written down in order.
import { beforeEach, vi } from "vitest";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface StandInBridge {
  answers: Record<string, Answer>;
  calls: Array<[string, Record<string, unknown>]>;
  /** The names of the calls so far, in order. */
  names(): string[];
  /** The arguments of every call of `name`, in order. */
  argsOf(name: string): Array<Record<string, unknown>>;
}

export function useStandInBridge(): StandInBridge {
  const bridge: StandInBridge = {
    answers: {},
    calls: [],
    names: () => bridge.calls.map(([name]) => name),
    argsOf: (name) => bridge.calls.filter(([called]) => called === name).map(([, args]) => args),
  };
  beforeEach(() => {
    vi.resetModules();
    vi.useFakeTimers();
    bridge.calls = [];
    bridge.answers = {};
    const call = async (name: string, args: Record<string, unknown> = {}) => {
      bridge.calls.push([name, args]);
      const answer = bridge.answers[name];
      if (!answer) throw `no answer for ${name}`;
      return answer(args);
    };
    (globalThis as { window?: unknown }).window = { __TALIRO__: { invoke: call, shell: call, listen: () => () => {} } };
  });
  return bridge;
}
