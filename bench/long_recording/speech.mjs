// The spoken minute of the recording benchmarks and how their transcripts are scored against it.

// About a minute at espeak-ng's usual pace, in sentences with pauses between them.
export const SENTENCES = [
  "Good morning everyone, and thank you for joining the weekly planning meeting.",
  "First, the budget for the new office is due on Friday, so please send your figures to Anna before Thursday evening.",
  "Second, the customer survey closed last week with more than four hundred answers.",
  "Most people liked the faster delivery, but many asked for clearer invoices and a simpler way to change their address.",
  "Peter will write a short summary of the answers and share it with the whole team next Monday.",
  "Third, the release of version two is moving to the end of the month, because the testing took longer than we planned.",
  "We found three serious problems in the payment screen, and two of them are already fixed.",
  "The last one needs a change from the bank, and we are waiting for their reply.",
  "Finally, please remember that the kitchen on the second floor will be closed for repairs during the whole of next week.",
  "If there are no more questions, let us end here and meet again at the same time next Tuesday.",
];
export const SCRIPT = SENTENCES.join(" ");

export const words = (text) => text.toLowerCase().match(/[a-z']+/g) ?? [];

/** Word-level edit distance over the number of reference words. */
export function wordErrorRate(reference, hypothesis) {
  let previous = Array.from({ length: hypothesis.length + 1 }, (_, j) => j);
  for (let i = 1; i <= reference.length; i++) {
    const current = new Array(hypothesis.length + 1);
    current[0] = i;
    for (let j = 1; j <= hypothesis.length; j++) {
      const substitution = previous[j - 1] + (reference[i - 1] === hypothesis[j - 1] ? 0 : 1);
      current[j] = Math.min(substitution, previous[j] + 1, current[j - 1] + 1);
    }
    previous = current;
  }
  return previous[hypothesis.length] / reference.length;
}
