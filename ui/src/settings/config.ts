// The configuration document: its defaults, the start-up check and key-order-keeping changes.
import { localParts } from "../shared/dates";
import { isStyle, shippedStyles, type Style } from "../styles/styles";

export interface ConfigDocument {
  summaryStyles: Style[];
  version?: unknown;
  language?: unknown;
  activeStyleId?: unknown;
  maxFileSizeMb?: unknown;
  /** The input source the core records; "" or missing for the default one. */
  microphoneSource?: unknown;
  [other: string]: unknown;
}

export type Language = "nl" | "en" | "";

/** The default document, its keys in the order they are written. */
export function defaultConfig(): ConfigDocument {
  return {
    version: 1,
    language: "nl",
    summaryStyles: shippedStyles.map((style) => ({ ...style })),
    activeStyleId: "consult",
    maxFileSizeMb: 24,
  };
}

/** A stored document as it is, once its styles pass the check; throws with the reason otherwise. */
export function parseConfig(text: string): ConfigDocument {
  const parsed: unknown = JSON.parse(text);
  const styles = (parsed as { summaryStyles?: unknown } | null)?.summaryStyles;
  if (!Array.isArray(styles) || styles.length === 0 || !styles.every(isStyle)) {
    throw new Error("Invalid summaryStyles in config");
  }
  return parsed as ConfigDocument;
}

/** A new document with the changes applied; existing keys keep their places, new ones go last. */
export function withChanges(document: ConfigDocument, changes: Partial<ConfigDocument>): ConfigDocument {
  return { ...document, ...changes };
}

export function serializeConfig(document: ConfigDocument): string {
  return JSON.stringify(document);
}

export function activeStyle(document: ConfigDocument): Style {
  return document.summaryStyles.find((style) => style.id === document.activeStyleId) ?? document.summaryStyles[0]!;
}

/** The language sent with a transcription: null (detect) unless the document names one. */
export function transcriptionLanguage(document: ConfigDocument): string | null {
  return typeof document.language === "string" && document.language !== "" ? document.language : null;
}

/** The chosen microphone's source name; "" (the default source) unless the document names one. */
export function microphoneSource(document: ConfigDocument): string {
  return typeof document.microphoneSource === "string" ? document.microphoneSource : "";
}

/** The name of the copy kept of a stored document that failed the check, from local time. */
export function invalidConfigBackupName(at: Date): string {
  const { year, month, day, hour, minute, second } = localParts(at);
  return `config.invalid-${year}${month}${day}-${hour}${minute}${second}.json`;
}
