// Which files the page offers for transcription: decided by the text after the last "." alone.
export const SUPPORTED_AUDIO_EXTENSIONS = ["mp3", "wav", "m4a", "ogg", "flac", "webm"] as const;

/** The lower-cased text after the last ".", or null when the path has no ".". */
export function extensionOf(path: string): string | null {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? null : path.slice(dot + 1).toLowerCase();
}

export function isAudioFile(path: string): boolean {
  const extension = extensionOf(path);
  return extension !== null && (SUPPORTED_AUDIO_EXTENSIONS as readonly string[]).includes(extension);
}

export function unsupportedFormatText(path: string): string {
  const extension = extensionOf(path) ?? "unknown";
  return `Unsupported file format: .${extension}. Supported formats: ${SUPPORTED_AUDIO_EXTENSIONS.join(", ")}.`;
}

/** The first dropped path that is an audio file; null when none is. */
export function firstAudioFile(paths: readonly string[]): string | null {
  return paths.find(isAudioFile) ?? null;
}

/** The second line of the drop overlay. */
export const DROP_SUPPORTED_TEXT = `Supported: ${SUPPORTED_AUDIO_EXTENSIONS.map((e) => `.${e}`).join(", ")}`;
