// Turns whatever a failed call rejected with into the words shown to the user: a rejection text as
// it is, a TaliroError by its message (an ApiError's message is an object with its own message).
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message: unknown = error.message;
    if (typeof message === "string") return message;
    if (typeof message === "object" && message !== null && "message" in message) {
      const inner: unknown = message.message;
      if (typeof inner === "string") return inner;
    }
  }
  try {
    const text = JSON.stringify(error);
    if (typeof text === "string") return text;
  } catch {
    // Cyclic or otherwise unserialisable values fall through to the fixed text.
  }
  return "[unknown error]";
}
