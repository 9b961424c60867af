// The cloud account as the page knows it: balance, credential, the low-balance banner and top-ups.
import { invoke, listen, openUrl } from "../bridge";
import type { CloudCredential, MeResponse } from "../core/commands";
import { bannerAfter, creditAllows, type BannerState } from "../logic/credit";
import { errorText } from "../logic/errorText";
import { log } from "../logic/logger";
import { realClock, waitForPayment } from "../logic/payment";
import { createStore } from "./store";

export type TopUpStatus = "idle" | "waiting" | "success" | "error";

export interface AccountState {
  account: MeResponse | null;
  credential: CloudCredential | null;
  accountError: string | null;
  banner: BannerState;
  topUpOpen: boolean;
  outOfCreditOpen: boolean;
  topUpStatus: TopUpStatus;
  topUpError: string | null;
}

export const account = createStore<AccountState>({
  account: null,
  credential: null,
  accountError: null,
  banner: { visible: false, dismissed: false },
  topUpOpen: false,
  outOfCreditOpen: false,
  topUpStatus: "idle",
  topUpError: null,
});

const patch = (change: Partial<AccountState>) => account.update((state) => ({ ...state, ...change }));

function storeAccount(me: MeResponse): void {
  account.update((state) => ({ ...state, account: me, banner: bannerAfter(me, state.banner) }));
}

export async function refreshAccount(): Promise<void> {
  try {
    storeAccount(await invoke("cloud_status"));
    patch({ accountError: null });
    const credential = await invoke("cloud_get_credential");
    if (credential !== null) patch({ credential });
  } catch (error) {
    const text = errorText(error);
    if (text.includes("not_registered")) return;
    patch({ accountError: text });
    log.warn("[cloud] refresh failed:", text);
  }
}

/** Starts the refresh timer and the registration listeners; the answer stops all three. */
export function startAccount(): () => void {
  let live = true;
  const stops = [
    listen("cloud-ready", () => live && void refreshAccount()),
    listen("cloud-error", (payload) => live && patch({ accountError: payload || "Cloud registration failed" })),
  ];
  void refreshAccount();
  const timer = setInterval(() => void refreshAccount(), 300_000);
  return () => {
    live = false;
    clearInterval(timer);
    stops.forEach((stop) => stop());
  };
}

/** The check before cloud work: out of credit opens the out-of-credit dialog and answers no. */
export function creditGate(): boolean {
  if (creditAllows(account.get().account)) return true;
  patch({ outOfCreditOpen: true });
  return false;
}

export const dismissBanner = () => account.update((state) => ({ ...state, banner: { visible: false, dismissed: true } }));
export const openTopUp = () => patch({ topUpOpen: true, topUpStatus: "idle", topUpError: null });
export const closeTopUp = () => patch({ topUpOpen: false, topUpStatus: "idle", topUpError: null });
export const closeOutOfCredit = () => patch({ outOfCreditOpen: false });

export async function buyPack(euros: number): Promise<void> {
  patch({ topUpError: null, topUpStatus: "waiting" });
  let balanceBefore: number;
  try {
    // The balance shown may be minutes old; a payment is measured from the balance as it is now.
    const me = await invoke("cloud_status");
    storeAccount(me);
    balanceBefore = me.balance_display_eur;
    const checkout = await invoke("cloud_create_topup", { pack: euros });
    await openUrl(checkout.checkout_url);
  } catch (error) {
    patch({ topUpStatus: "error", topUpError: errorText(error) });
    return;
  }
  const outcome = await waitForPayment({
    balanceBefore,
    pack: euros,
    clock: realClock,
    check: async () => {
      const me = await invoke("cloud_status");
      storeAccount(me);
      return me;
    },
  });
  if (outcome === "paid") patch({ topUpStatus: "success", outOfCreditOpen: false });
  else patch({ topUpStatus: "error", topUpError: "Payment not received yet. The credit appears as soon as it clears." });
}

export async function openBillingPortal(): Promise<void> {
  try {
    const portal = await invoke("cloud_open_portal");
    await openUrl(portal.portal_url);
  } catch (error) {
    const text = errorText(error);
    if (!text.includes("no_customer_yet")) log.warn("Portal error:", text);
  }
}
