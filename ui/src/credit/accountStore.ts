// The cloud account as the page knows it: balance, credential, the low-balance banner and top-ups.
import type { CloudCredential, MeResponse } from "../api/commands";
import type { Bridge } from "../shared/bridge";
import { errorText } from "../shared/errorText";
import { log } from "../shared/logger";
import { createStore, patcher } from "../shared/store";
import { bannerAfter, creditAllows, type BannerState } from "./credit";
import { realClock, waitForPayment } from "./payment";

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

export type AccountStore = ReturnType<typeof createAccountStore>;

declare module "../shared/storesContext" {
  interface Stores {
    account: AccountStore;
  }
}

export function createAccountStore(bridge: Bridge) {
  const state = createStore<AccountState>({
    account: null,
    credential: null,
    accountError: null,
    banner: { visible: false, dismissed: false },
    topUpOpen: false,
    outOfCreditOpen: false,
    topUpStatus: "idle",
    topUpError: null,
  });
  const patch = patcher(state);

  function storeAccount(me: MeResponse): void {
    state.update((current) => ({ ...current, account: me, banner: bannerAfter(me, current.banner) }));
  }

  async function refresh(): Promise<void> {
    try {
      storeAccount(await bridge.invoke("cloud_status"));
      patch({ accountError: null });
      const credential = await bridge.invoke("cloud_get_credential");
      if (credential !== null) patch({ credential });
    } catch (error) {
      const text = errorText(error);
      if (text.includes("not_registered")) return;
      patch({ accountError: text });
      log.warn("[cloud] refresh failed:", text);
    }
  }

  /** Starts the refresh timer and the registration listeners; the answer stops all three. */
  function start(): () => void {
    let live = true;
    const stops = [
      bridge.listen("cloud-ready", () => live && void refresh()),
      bridge.listen("cloud-error", (payload) => live && patch({ accountError: payload || "Cloud registration failed" })),
    ];
    void refresh();
    const timer = setInterval(() => void refresh(), 300_000);
    return () => {
      live = false;
      clearInterval(timer);
      stops.forEach((stop) => stop());
    };
  }

  /** The check before cloud work: out of credit opens the out-of-credit dialog and answers no. */
  function creditGate(): boolean {
    if (creditAllows(state.get().account)) return true;
    patch({ outOfCreditOpen: true });
    return false;
  }

  const dismissBanner = () => state.update((current) => ({ ...current, banner: { visible: false, dismissed: true } }));
  const openTopUp = () => patch({ topUpOpen: true, topUpStatus: "idle", topUpError: null });

  /** The banner's "Tegoed kopen": the banner goes, the top-up dialog opens. */
  function topUpFromBanner(): void {
    dismissBanner();
    openTopUp();
  }

  async function buyPack(euros: number): Promise<void> {
    patch({ topUpError: null, topUpStatus: "waiting" });
    let before: MeResponse;
    try {
      // The balance shown may be minutes old; a payment is measured from the balance as it is now.
      const me = await bridge.invoke("cloud_status");
      storeAccount(me);
      before = me;
      const checkout = await bridge.invoke("cloud_create_topup", { pack: euros });
      await bridge.openUrl(checkout.checkout_url);
    } catch (error) {
      patch({ topUpStatus: "error", topUpError: errorText(error) });
      return;
    }
    const outcome = await waitForPayment({
      before,
      pack: euros,
      clock: realClock,
      check: async () => {
        const me = await bridge.invoke("cloud_status");
        storeAccount(me);
        return me;
      },
    });
    if (outcome === "paid") patch({ topUpStatus: "success", outOfCreditOpen: false });
    else patch({ topUpStatus: "error", topUpError: "Payment not received yet. The credit appears as soon as it clears." });
  }

  async function openBillingPortal(): Promise<void> {
    try {
      const portal = await bridge.invoke("cloud_open_portal");
      await bridge.openUrl(portal.portal_url);
    } catch (error) {
      const text = errorText(error);
      if (!text.includes("no_customer_yet")) log.warn("Portal error:", text);
    }
  }

  return {
    state,
    refresh,
    start,
    creditGate,
    dismissBanner,
    openTopUp,
    topUpFromBanner,
    closeTopUp: () => patch({ topUpOpen: false, topUpStatus: "idle", topUpError: null }),
    closeOutOfCredit: () => patch({ outOfCreditOpen: false }),
    buyPack,
    openBillingPortal,
  };
}
