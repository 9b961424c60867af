import { describe, expect, it, vi } from "vitest";
import { useStandInBridge } from "../standInBridge";

// The account store against a stand-in bridge.
const bridge = useStandInBridge();

describe("the account store", () => {
  it("treats not_registered as a state and records other refresh failures", async () => {
    bridge.answers.cloud_status = () => {
      throw { type: "ConfigError", message: "not_registered" };
    };
    const { account } = bridge.stores();
    await account.refresh();
    expect(account.state.get().accountError).toBeNull();
    bridge.answers.cloud_status = () => {
      throw { type: "NetworkError", message: "offline" };
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await account.refresh();
    expect(account.state.get().accountError).toBe("offline");
    expect(warn).toHaveBeenCalledWith("[cloud] refresh failed:", "offline");
  });

  describe("buying a pack", () => {
    const me = (balance: number) => ({ balance_display_eur: balance, low_balance: false, out_of_credit: false });
    let balance: number;
    let refreshed: string[];
    async function accountAt(shown: number) {
      balance = shown;
      bridge.answers.cloud_status = () => me(balance);
      bridge.answers.cloud_get_credential = () => null;
      bridge.answers.cloud_create_topup = ({ pack }) => ({ checkout_url: `https://pay.test/${pack}`, session_id: "s" });
      bridge.answers.open_url = () => null;
      const { account } = bridge.stores();
      await account.refresh();
      refreshed = [];
      account.state.subscribe(() => refreshed.push(account.state.get().account!.balance_display_eur.toFixed(2)));
      return account;
    }

    it("compares against the balance when the pack was chosen, not a stale one", async () => {
      const account = await accountAt(4);
      balance = 14; // paid in an earlier session, not yet shown
      const bought = account.buyPack(10);
      await vi.advanceTimersByTimeAsync(300_000);
      await bought;
      expect(account.state.get()).toMatchObject({
        topUpStatus: "error",
        topUpError: "Payment not received yet. The credit appears as soon as it clears.",
      });
      expect(bridge.names().slice(2, 5)).toEqual(["cloud_status", "cloud_create_topup", "open_url"]);
    });

    it("shows a rise by another amount but waits for the pack", async () => {
      const account = await accountAt(4);
      const bought = account.buyPack(25);
      await vi.advanceTimersByTimeAsync(1);
      balance = 9;
      await vi.advanceTimersByTimeAsync(3_000);
      expect(account.state.get()).toMatchObject({ topUpStatus: "waiting", account: { balance_display_eur: 9 } });
      balance = 34;
      await vi.advanceTimersByTimeAsync(3_000);
      await bought;
      expect(account.state.get().topUpStatus).toBe("success");
      expect(refreshed).toContain("9.00");
    });

    it("reports a failed checkout and opens no page", async () => {
      const account = await accountAt(4);
      bridge.answers.cloud_create_topup = () => {
        throw { type: "ApiError", message: { status: 502, message: "checkout unavailable" } };
      };
      await account.buyPack(10);
      expect(account.state.get()).toMatchObject({ topUpStatus: "error", topUpError: "checkout unavailable" });
      expect(bridge.names()).not.toContain("open_url");
    });
  });

  it("opens the out-of-credit dialog instead of summarizing", async () => {
    const me = { balance_display_eur: 0, low_balance: true, out_of_credit: true };
    bridge.answers.cloud_status = () => me;
    bridge.answers.cloud_get_credential = () => ({ apiKey: "k", endpoint: "e" });
    const { account, session } = bridge.stores();
    await account.refresh();
    session.editTranscript("words");
    await session.summarize();
    expect(account.state.get()).toMatchObject({ outOfCreditOpen: true, banner: { visible: false } });
    expect(bridge.calls.some(([name]) => name === "generate_report")).toBe(false);
  });
});
