// A transcription the service refused for its language: an ApiError whose code is
// "unsupported_language" (the local service understands English only).
export const UNSUPPORTED_LANGUAGE_CODE = "unsupported_language";
export const USE_ENGLISH_LABEL = "Use English";

export function isUnsupportedLanguage(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { type, message } = error as { type?: unknown; message?: unknown };
  if (type !== "ApiError" || typeof message !== "object" || message === null) return false;
  return (message as { code?: unknown }).code === UNSUPPORTED_LANGUAGE_CODE;
}
