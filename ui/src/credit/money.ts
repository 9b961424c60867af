// Euro amounts as the credit texts show them.

/** The balance with two decimals, "0.00" while unknown. */
export function balanceText(balance: number | undefined): string {
  return (balance ?? 0).toFixed(2);
}

/** A pack in Dutch notation, "€ 25,00"; plain "€25.00" when the locale cannot format it. */
export function packText(euros: number): string {
  try {
    return new Intl.NumberFormat("nl-NL", { style: "currency", currency: "EUR" }).format(euros);
  } catch {
    return `€${euros.toFixed(2)}`;
  }
}

export const topUpPacks = [10, 25, 50, 75, 100, 150, 200] as const;
