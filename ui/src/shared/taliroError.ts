// Tells the core's error object apart from any other rejection (a bridge text, a thrown Error),
// so that its kind and message are read typed: a renamed kind fails to compile where it is read.
import { errorKinds, type ErrorKind, type TaliroError } from "../api/commands";

/** Whether a rejection is the core's error: a kind it declares, with a text or a record. */
export function isTaliroError(value: unknown): value is TaliroError {
  if (typeof value !== "object" || value === null || !("type" in value) || !("message" in value)) return false;
  const { type, message } = value;
  const knownKind = errorKinds.some((kind) => kind === type);
  return knownKind && (typeof message === "string" || (typeof message === "object" && message !== null));
}

/** Whether a rejection is the core's error of one kind; its message is then typed as that kind's. */
export function isErrorOfKind<K extends ErrorKind>(value: unknown, kind: K): value is Extract<TaliroError, { type: K }> {
  return isTaliroError(value) && value.type === kind;
}
