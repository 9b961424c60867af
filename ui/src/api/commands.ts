// The catalogue of the core's commands, the window's services and the events: generated from the
// core's declarations (catalogue.generated.ts, written by scripts/generate-catalogue), so a wrong
// name, key or result type fails to compile. Only what the page adds to the wire lives here.

import type { CommandArgs, CommandName, CommandResult } from "./catalogue.generated";

export * from "./catalogue.generated";

/** The shape of bridge.ts's invoke, for logic that is handed its core calls. */
export type Invoke = <K extends CommandName>(name: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;
