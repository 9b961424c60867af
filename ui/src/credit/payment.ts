// Waiting for a payment to show up in the balance, with the clock passed in so tests need not wait.
import type { MeResponse } from "../api/commands";
import { packArrived } from "./credit";

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface PaymentWait {
  /** The balance as checked when the pack was chosen. */
  balanceBefore: number;
  /** The pack's euro amount: the rise that counts as this payment. */
  pack: number;
  /** The account as it stands now; a rejection is ignored and the wait goes on. */
  check(): Promise<MeResponse>;
  clock: Clock;
  intervalMs?: number;
  limitMs?: number;
}

/**
 * Checks every interval until the balance rose by the pack ("paid") or the time is up ("timeout").
 * Any other change (spending, another payment) becomes the balance the next check compares with.
 */
export async function waitForPayment(wait: PaymentWait): Promise<"paid" | "timeout"> {
  const { clock, intervalMs = 3_000, limitMs = 300_000 } = wait;
  const start = clock.now();
  let before = wait.balanceBefore;
  while (clock.now() - start < limitMs) {
    await clock.sleep(intervalMs);
    const account = await wait.check().catch(() => null);
    if (!account) continue;
    if (packArrived(before, account.balance_display_eur, wait.pack)) return "paid";
    before = account.balance_display_eur;
  }
  return "timeout";
}
