// Waiting for a payment to show up in the balance, with the clock passed in so tests need not wait.
import type { MeResponse } from "../api/commands";
import { creditedOf, packArrived } from "./credit";

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface PaymentWait {
  /** The account as checked when the pack was chosen. */
  before: MeResponse;
  /** The pack's euro amount: the rise of the total credited that counts as this payment. */
  pack: number;
  /** The account as it stands now; a rejection is ignored and the wait goes on. */
  check(): Promise<MeResponse>;
  clock: Clock;
  intervalMs?: number;
  limitMs?: number;
}

/**
 * Checks every interval until the total credited rose by the pack ("paid") or the time is up
 * ("timeout"), whatever charges and holds moved the balance meanwhile. Any other change (another
 * payment) becomes what the next check compares with.
 */
export async function waitForPayment(wait: PaymentWait): Promise<"paid" | "timeout"> {
  const { clock, intervalMs = 3_000, limitMs = 300_000 } = wait;
  const start = clock.now();
  let before = creditedOf(wait.before);
  while (clock.now() - start < limitMs) {
    await clock.sleep(intervalMs);
    const account = await wait.check().catch(() => null);
    if (!account) continue;
    const credited = creditedOf(account);
    if (packArrived(before, credited, wait.pack)) return "paid";
    before = credited;
  }
  return "timeout";
}
