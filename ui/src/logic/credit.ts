// The rules around the account's credit: the gate before cloud work, the low-balance banner and
// when a payment counts as arrived.
import type { MeResponse } from "../core/commands";

/** Cloud work may start unless the account is known to be out of credit. */
export function creditAllows(account: MeResponse | null): boolean {
  return !account?.out_of_credit;
}

export interface BannerState {
  visible: boolean;
  dismissed: boolean;
}

/** The banner after the account changed: a dismissal holds for one low-balance period. */
export function bannerAfter(account: MeResponse | null, banner: BannerState): BannerState {
  const low = account !== null && account.low_balance && !account.out_of_credit;
  return low ? { visible: !banner.dismissed, dismissed: banner.dismissed } : { visible: false, dismissed: false };
}

/** True when the balance rose by more than 0.001 euro; compared in micro-euros so float noise cannot tip it. */
export function balanceRaised(before: number, after: number): boolean {
  return Math.round((after - before) * 1_000_000) > 1_000;
}
