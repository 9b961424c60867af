// The rules around the account's credit: the gate before cloud work, the low-balance banner and
// when a payment counts as arrived.
import type { MeResponse } from "../api/commands";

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

/**
 * True when the total credited rose by the pack, to within 0.001 euro: a rise by any other amount
 * is some other change of the account. Compared in micro-euros so float noise cannot tip it.
 */
export function packArrived(before: number, after: number, pack: number): boolean {
  return Math.abs(Math.round((after - before - pack) * 1_000_000)) < 1_000;
}

/**
 * The total ever credited to the account, which only a payment raises: `max_display_eur`, or
 * where the service does not report it, the balance plus what was spent (a hold placed or
 * released still moves that).
 */
export function creditedOf(account: MeResponse): number {
  const { max_display_eur: credited, balance_display_eur: balance, spend_display_eur: spent } = account;
  if (Number.isFinite(credited) && credited > 0) return credited;
  return balance + (Number.isFinite(spent) ? spent : 0);
}
