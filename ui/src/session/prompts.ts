// Turning a style and a transcript into the two prompts, and the model's answer into the report.

const placeholder = /\{\{\s*transcription\s*\}\}/g;

/** The user prompt: the transcript at every placeholder, or appended under "Transcription:". */
export function composeUserPrompt(userPrompt: string, transcript: string): string {
  placeholder.lastIndex = 0;
  if (!placeholder.test(userPrompt)) return `${userPrompt}\n\nTranscription:\n${transcript}`;
  // A function replacement inserts the transcript literally: "$&" or "$1" in it stay as typed.
  return userPrompt.replace(placeholder, () => transcript);
}

// A block opens with <think> or <thinking> and ends at the nearest closing tag of the same name.
const thinkingBlock = /<(think|thinking)>[\s\S]*?<\/\1>/gi;

/** The report as shown: thinking blocks removed, white space trimmed from both ends. */
export function cleanReport(answer: string): string {
  return answer.replace(thinkingBlock, "").trim();
}

// A block the model has opened and not yet closed runs to the end of what has arrived.
const openThinkingBlock = /<(think|thinking)>[\s\S]*$/i;

/** A report still being written, as shown: finished and unfinished thinking blocks removed. */
export function reportSoFar(text: string): string {
  return text.replace(thinkingBlock, "").replace(openThinkingBlock, "").trimStart();
}
