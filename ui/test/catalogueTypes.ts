import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { commandArgs, eventNames, type CommandArgs } from "../src/api/commands";

// The executable to compare with: the one CTest names, else the normal build's where it exists.
const built = fileURLToPath(new URL("../../build/taliro-companion", import.meta.url));
const executable = process.env.TALIRO_EXECUTABLE ?? (existsSync(built) ? built : undefined);
if (!executable) {
  console.warn(`The command catalogue is not compared with the core: there is no ${built} (build it, or name one in TALIRO_EXECUTABLE).`);
}

function catalogueAsListed() {
  return {
    commands: Object.entries(commandArgs).map(([name, args]) => ({
      name,
      args: Object.entries(args).map(([key, spec]) => ({ key, type: spec.type, required: spec.required })),
    })),
    events: [...eventNames],
  };
}

describe("the command catalogue", () => {
  it.skipIf(!executable)("matches the core's command table name by name, key by key, and its events", () => {
    const printed = execFileSync(executable!, ["--list-commands"], { encoding: "utf8", timeout: 20_000 });
    const lines = printed.trimEnd().split("\n");
    expect(lines).toHaveLength(1);
    expect(JSON.parse(lines[0]!)).toEqual(catalogueAsListed());
  });
});

// Compile-time checks: `tsc` fails the build if any of these stops being an error.
export function wrongCallsDoNotCompile(call: <K extends keyof typeof commandArgs>(name: K, args: CommandArgs<K>) => void) {
  // @ts-expect-error an unknown command
  call("list_histories", {});
  // @ts-expect-error a misspelt key
  call("delete_history_entry", { ids: "x" });
  // @ts-expect-error a missing required key
  call("write_text_file", { path: "/tmp/x" });
  // @ts-expect-error a value of the wrong type
  call("cloud_create_topup", { pack: "10" });
  call("transcribe_audio", { provider: "p", model: "m", apiKey: "k", filePath: "f", maxFileSizeMb: 24, language: null });
}
