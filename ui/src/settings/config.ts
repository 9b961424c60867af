// The configuration document: its defaults, the start-up check and key-order-keeping changes.
import { localParts } from "../shared/dates";
import { isJsonObject, jsonMember } from "../shared/json";
import { isStyle, shippedStyles, type Style } from "./styles";

export interface ConfigDocument {
  summaryStyles: Style[];
  version?: unknown;
  language?: unknown;
  activeStyleId?: unknown;
  maxFileSizeMb?: unknown;
  /** The input source the core records; "" or missing for the default one. */
  microphoneSource?: unknown;
  /** Whether a call starting in another application is offered for recording; on when missing. */
  offerToRecordCalls?: unknown;
  /** Whether a recording stream of any application counts as a call, not only a calls app's. */
  recordCallsFromAnyApp?: unknown;
  /** The applications "Not this app" was pressed for, by the key the core names them with. */
  ignoredCallApps?: unknown;
  /** Whether the core's recordings are transcribed while they are recorded; missing: the core's default. */
  transcribeWhileRecording?: unknown;
  [other: string]: unknown;
}

export type Language = "nl" | "en" | "";

/** Audio larger than this many megabytes is cut into parts before upload, unless the document says otherwise. */
const DEFAULT_MAX_FILE_SIZE_MB = 24;

/** The default document, its keys in the order they are written. */
export function defaultConfig(): ConfigDocument {
  return {
    version: 1,
    language: "nl",
    summaryStyles: shippedStyles.map((style) => ({ ...style })),
    activeStyleId: "consult",
    maxFileSizeMb: DEFAULT_MAX_FILE_SIZE_MB,
  };
}

/** A stored document as it is, once its styles pass the check; throws with the reason otherwise. */
export function parseConfig(text: string): ConfigDocument {
  const parsed: unknown = JSON.parse(text);
  const styles = jsonMember(parsed, "summaryStyles");
  if (!isJsonObject(parsed) || !Array.isArray(styles) || styles.length === 0 || !styles.every(isStyle)) {
    throw new Error("Invalid summaryStyles in config");
  }
  // The spread keeps every key where it stands, so a save writes the document back in its order.
  return { ...parsed, summaryStyles: styles };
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

/** The upload size above which audio is cut into parts, in megabytes. */
export function maxFileSizeMb(document: ConfigDocument): number {
  const size = document.maxFileSizeMb;
  return typeof size === "number" ? size : DEFAULT_MAX_FILE_SIZE_MB;
}

/** The chosen microphone's source name; "" (the default source) unless the document names one. */
export function microphoneSource(document: ConfigDocument): string {
  return typeof document.microphoneSource === "string" ? document.microphoneSource : "";
}

export function offerToRecordCalls(document: ConfigDocument): boolean {
  return typeof document.offerToRecordCalls === "boolean" ? document.offerToRecordCalls : true;
}

export function recordCallsFromAnyApp(document: ConfigDocument): boolean {
  return typeof document.recordCallsFromAnyApp === "boolean" ? document.recordCallsFromAnyApp : false;
}

/** The ignored applications; entries that are not texts are left out. */
export function ignoredCallApps(document: ConfigDocument): string[] {
  const apps = document.ignoredCallApps;
  return Array.isArray(apps) ? apps.filter((app): app is string => typeof app === "string") : [];
}

/**
 * Transcription while recording as the document sets it; null where it does not, for the core to
 * choose by its service (on with the application's own, off with one that charges for audio).
 */
export function transcribeWhileRecording(document: ConfigDocument): boolean | null {
  return typeof document.transcribeWhileRecording === "boolean" ? document.transcribeWhileRecording : null;
}

/** The name of the copy kept of a stored document that failed the check, from local time. */
export function invalidConfigBackupName(at: Date): string {
  const { year, month, day, hour, minute, second } = localParts(at);
  return `config.invalid-${year}${month}${day}-${hour}${minute}${second}.json`;
}
