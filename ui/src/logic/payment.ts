// Waiting for a payment to show up in the balance, with the clock passed in so tests need not wait.
import type { MeResponse } from "../core/commands";
import { balanceRaised } from "./credit";

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface PaymentWait {
  balanceBefore: number;
  /** The account as it stands now; a rejection is ignored and the wait goes on. */
  check(): Promise<MeResponse>;
  clock: Clock;
  intervalMs?: number;
  limitMs?: number;
}

/** Checks every interval until the balance rose ("paid") or the time is up ("timeout"). */
export async function waitForPayment(wait: PaymentWait): Promise<"paid" | "timeout"> {
  const { clock, intervalMs = 3_000, limitMs = 300_000 } = wait;
  const start = clock.now();
  while (clock.now() - start < limitMs) {
    await clock.sleep(intervalMs);
    const account = await wait.check().catch(() => null);
    if (account && balanceRaised(wait.balanceBefore, account.balance_display_eur)) return "paid";
  }
  return "timeout";
}
