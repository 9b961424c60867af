// Compile-time checks of the generated catalogue: `tsc` fails if any of these stops being an
// error, or if a result stops having the type its command declares. The catalogue itself is
// compared with the core's declarations by the CTest `ui_command_catalogue`.
import type { Invoke } from "../src/api/commands";

export async function wrongCallsDoNotCompile(invoke: Invoke) {
  // @ts-expect-error an unknown command
  await invoke("list_histories", {});
  // @ts-expect-error a misspelt key
  await invoke("delete_history_entry", { ids: "x" });
  // @ts-expect-error a missing required key
  await invoke("write_text_file", { path: "/tmp/x" });
  // @ts-expect-error a value of the wrong type
  await invoke("cloud_create_topup", { pack: "10" });
  // @ts-expect-error a record given where the core reads another
  await invoke("save_history_entry", { entry: { id: "x" } });
  await invoke("transcribe_audio", { provider: "p", model: "m", apiKey: "k", filePath: "f", maxFileSizeMb: 24, language: null });
}

export async function resultsHaveTheirDeclaredTypes(invoke: Invoke) {
  const text: string | null = await invoke("load_app_config", {});
  const recording = await invoke("find_recoverable_recording", {});
  const lead: number | null | undefined = recording?.sysLeadMs;
  const page = await invoke("search_history", { query: "q" });
  const ranges: [number, number][] = page.sessions[0]!.excerpt.ranges;
  // @ts-expect-error a nullable result used as if always present
  const key: string = (await invoke("cloud_get_credential", {})).apiKey;
  // @ts-expect-error a command without a result
  const nothing: string = await invoke("save_app_config", { configData: "{}" });
  return [text, lead, ranges, key, nothing];
}
