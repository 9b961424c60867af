// Which container the microphone recorder writes, and how a failure to start it reads.

export interface RecordingFormat {
  /** The MIME type asked of the media recorder; null lets the recorder choose. */
  mimeType: string | null;
  extension: string;
}

/** In order of preference. */
export const RECORDING_FORMATS: readonly RecordingFormat[] = [
  { mimeType: "audio/webm;codecs=opus", extension: "webm" },
  { mimeType: "audio/webm", extension: "webm" },
  { mimeType: "audio/ogg;codecs=opus", extension: "ogg" },
  { mimeType: "audio/mp4", extension: "m4a" },
];

export function chooseRecordingFormat(isTypeSupported: (mimeType: string) => boolean): RecordingFormat {
  return RECORDING_FORMATS.find((format) => isTypeSupported(format.mimeType!)) ?? { mimeType: null, extension: "webm" };
}

export const MICROPHONE_DENIED = "Microphone access denied. Please allow microphone access in System Settings.";
export const MICROPHONE_MISSING = "No microphone found. Please connect a microphone.";

/** The recorder error for a microphone that could not be opened or started. */
export function microphoneStartErrorText(error: unknown): string {
  // Engines put the DOMException's kind in its name ("NotAllowedError") and words in its message.
  const name = typeof error === "object" && error !== null && "name" in error ? String(error.name) : "";
  const message =
    typeof error === "string"
      ? error
      : typeof error === "object" && error !== null && "message" in error
        ? String(error.message)
        : "";
  const both = `${name}: ${message}`;
  if (both.includes("Permission denied") || both.includes("NotAllowedError")) return MICROPHONE_DENIED;
  // The core says "No microphone was found." in its own words; the user sees the page's. WebKitGTK
  // answers "OverconstrainedError: Invalid constraint" when it has no capture device at all.
  if (["NotFoundError", "OverconstrainedError", "no audio input", "No microphone was found"].some((sign) => both.includes(sign))) return MICROPHONE_MISSING;
  return message || "Failed to access microphone";
}

/** Minutes and two-digit seconds, e.g. 75 → "1:15". */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}
