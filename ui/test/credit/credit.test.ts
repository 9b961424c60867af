import { describe, expect, it } from "vitest";
import type { MeResponse } from "../../src/api/commands";
import { bannerAfter, creditAllows, packArrived } from "../../src/credit/credit";
import { balanceText, packText } from "../../src/credit/money";
import { waitForPayment, type Clock } from "../../src/credit/payment";

const account = (balance: number, low = false, out = false): MeResponse => ({
  install_id: "i",
  spend_display_eur: 0,
  max_display_eur: 0,
  balance_display_eur: balance,
  currency: "EUR",
  markup_multiplier: 1,
  default_model: "m",
  low_balance: low,
  out_of_credit: out,
});

describe("the credit gate", () => {
  const cases: Array<[string, MeResponse | null, boolean]> = [
    ["unknown account", null, true],
    ["credit left", account(5), true],
    ["low balance", account(1, true), true],
    ["out of credit", account(0, true, true), false],
  ];
  for (const [name, value, allowed] of cases) it(name, () => expect(creditAllows(value)).toBe(allowed));
});

describe("the low-balance banner", () => {
  it("shows once per period and returns in the next one", () => {
    let banner = { visible: false, dismissed: false };
    banner = bannerAfter(account(1, true), banner);
    expect(banner).toEqual({ visible: true, dismissed: false });
    banner = bannerAfter(account(1, true), { visible: false, dismissed: true });
    expect(banner).toEqual({ visible: false, dismissed: true });
    banner = bannerAfter(account(9, false), banner);
    expect(banner).toEqual({ visible: false, dismissed: false });
    expect(bannerAfter(account(1, true), banner).visible).toBe(true);
  });
  it("stays hidden when out of credit or unknown", () => {
    expect(bannerAfter(account(0, true, true), { visible: true, dismissed: false }).visible).toBe(false);
    expect(bannerAfter(null, { visible: true, dismissed: true })).toEqual({ visible: false, dismissed: false });
  });
});

describe("money", () => {
  const arrivals: Array<[number, number, number, boolean]> = [
    [4, 14, 10, true],
    [4, 4, 10, false],
    [4, 14.0009, 10, true],
    [4, 14.002, 10, false],
    [4, 9, 10, false],
    [4, 29, 10, false],
    [0.1, 25.1, 25, true],
    [4, 13.999, 10, false],
  ];
  for (const [before, after, pack, arrived] of arrivals) {
    it(`${before} → ${after} ${arrived ? "is" : "is not"} the pack of ${pack}`, () => expect(packArrived(before, after, pack)).toBe(arrived));
  }
  it("formats the balance and the packs", () => {
    expect(balanceText(undefined)).toBe("0.00");
    expect(balanceText(4)).toBe("4.00");
    expect(packText(25).replace(/\s/g, " ")).toBe("€ 25,00");
    expect(packText(150).replace(/\s/g, " ")).toBe("€ 150,00");
  });
});

function fakeClock(): Clock & { slept: number } {
  let now = 1_000;
  const clock = {
    slept: 0,
    now: () => now,
    sleep: async (ms: number) => {
      now += ms;
      clock.slept += 1;
    },
  };
  return clock;
}

describe("waiting for a payment", () => {
  it("ends at the first check that sees the raised balance", async () => {
    const clock = fakeClock();
    const balances = [4, 4, 14];
    const outcome = await waitForPayment({ before: account(4), pack: 10, clock, check: async () => account(balances.shift() ?? 14) });
    expect(outcome).toBe("paid");
    expect(clock.slept).toBe(3);
  });
  it("ignores failed checks and gives up after five minutes of 3-second waits", async () => {
    const clock = fakeClock();
    let calls = 0;
    const outcome = await waitForPayment({
      before: account(4),
      pack: 10,
      clock,
      check: async () => {
        calls += 1;
        if (calls % 2) throw new Error("offline");
        return account(4.001);
      },
    });
    expect(outcome).toBe("timeout");
    expect(calls).toBe(100);
  });
  it("does not take another change of the balance for this payment, and still sees the payment after it", async () => {
    const clock = fakeClock();
    const seen: number[] = [];
    const check = (balances: number[]) => async () => {
      const next = balances.shift() ?? balances.at(-1) ?? 0;
      seen.push(next);
      return account(next);
    };
    expect(await waitForPayment({ before: account(4), pack: 10, clock, check: check([9, 9, 7.5, 17.5]) })).toBe("paid");
    expect(seen).toEqual([9, 9, 7.5, 17.5]);
    expect(await waitForPayment({ before: account(4), pack: 10, clock: fakeClock(), check: check([29]) })).toBe("timeout");
  });

  // A pack of 10 paid while a charge of 0.50 and a hold of 1.25 land in the same check. The total
  // credited tells a payment; a service that does not report it gives balance plus spend.
  const ledger = (balance: number, spend: number, credited: number): MeResponse => ({
    ...account(balance),
    spend_display_eur: spend,
    max_display_eur: credited,
  });
  const payments: Array<[string, MeResponse, MeResponse[], "paid" | "timeout"]> = [
    ["the total credited rises by the pack beside a charge and a hold", ledger(4, 1, 5), [ledger(12.25, 1.5, 15)], "paid"],
    ["without the total credited, balance plus spend rises by the pack beside a charge", ledger(4, 1, 0), [ledger(13.5, 1.5, 0)], "paid"],
    ["a balance back up by the pack with nothing credited is no payment", ledger(4, 1, 5), [ledger(14, 1, 5)], "timeout"],
    ["a charge alone is no payment, and the payment after it is", ledger(4, 1, 5), [ledger(3.5, 1.5, 5), ledger(13.5, 1.5, 15)], "paid"],
  ];
  for (const [name, before, checks, outcome] of payments) {
    it(name, async () => {
      const check = async () => checks.shift() ?? ledger(0, 0, 0);
      expect(await waitForPayment({ before, pack: 10, clock: fakeClock(), check })).toBe(outcome);
    });
  }
});
