// A transcription the service refused for its language: an ApiError whose code is
// "unsupported_language" (the local service understands English only).
import { isErrorOfKind } from "../shared/taliroError";

export const UNSUPPORTED_LANGUAGE_CODE = "unsupported_language";
export const USE_ENGLISH_LABEL = "Use English";

export function isUnsupportedLanguage(error: unknown): boolean {
  return isErrorOfKind(error, "ApiError") && error.message.code === UNSUPPORTED_LANGUAGE_CODE;
}
