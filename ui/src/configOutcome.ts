import { errorText } from "./errorText";

export type ConfigOutcome =
  | { state: "loading" }
  | { state: "loaded"; text: string }
  | { state: "failed"; text: string };

// How the answer of load_app_config reads on the page: a stored document, none yet, or why not.
export function describeConfigLoad(result: { ok: true; value: unknown } | { ok: false; error: unknown }): ConfigOutcome {
  if (!result.ok) return { state: "failed", text: `Could not load the configuration: ${errorText(result.error)}` };
  if (result.value === null) return { state: "loaded", text: "No configuration stored yet; the defaults are in use." };
  const size = typeof result.value === "string" ? result.value.length : 0;
  return { state: "loaded", text: `Configuration loaded (${size.toLocaleString()} characters).` };
}
