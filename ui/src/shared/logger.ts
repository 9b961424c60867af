// The page's diagnostics: debug < info < warn < error, and only warn and above reach the console.

export type Level = "debug" | "info" | "warn" | "error";
const order: Record<Level, number> = { debug: 0, info: 1, warn: 2, error: 3 };

export type Sink = Pick<Console, Level>;

export function createLogger(sink: Sink = console, lowest: Level = "warn") {
  const write =
    (level: Level) =>
    (...parts: unknown[]) => {
      if (order[level] >= order[lowest]) sink[level](...parts);
    };
  return { debug: write("debug"), info: write("info"), warn: write("warn"), error: write("error") };
}

export const log = createLogger();
