// Reading parsed JSON whose shape is not known yet (a stored document, an imported file) without
// taking it on trust: each member is looked up and checked where it is used.

/** Whether a parsed value is a JSON object (not null, not an array). */
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The member `key` of a parsed JSON object; undefined when the value is no object or lacks it. */
export function jsonMember(value: unknown, key: string): unknown {
  return isJsonObject(value) && Object.hasOwn(value, key) ? value[key] : undefined;
}
