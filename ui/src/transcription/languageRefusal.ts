// A transcription the service refused for its language: an ApiError whose code is
// "unsupported_language" (the local service understands English only).
import { isErrorOfKind } from "../shared/taliroError";

export const UNSUPPORTED_LANGUAGE_CODE = "unsupported_language";
export const USE_ENGLISH_LABEL = "Use English";
export const CHOOSE_MODEL_LABEL = "Choose a model…";
/** The refusal's notice: short, the request's details going to the log. */
export const BUILT_IN_LANGUAGES_TEXT = "The built-in recogniser understands English only.";

export function isUnsupportedLanguage(error: unknown): boolean {
  return isErrorOfKind(error, "ApiError") && error.message.code === UNSUPPORTED_LANGUAGE_CODE;
}
