// The counter under the transcript editor.

export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function isBlank(text: string): boolean {
  return text.trim() === "";
}

/** "1,234 words · 5,678 characters"; characters are UTF-16 code units, as the editor counts them. */
export function counterText(text: string, locale?: string): string {
  const format = new Intl.NumberFormat(locale);
  return `${format.format(wordCount(text))} words · ${format.format(text.length)} characters`;
}
