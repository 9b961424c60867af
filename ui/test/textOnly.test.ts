import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";

// Text from outside the page is always rendered as text: no source file may reach an HTML sink.
const sinks = /innerHTML|outerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|document\.write|createContextualFragment/;
const root = fileURLToPath(new URL("../src", import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sources(join(dir, entry.name)) : /\.tsx?$/.test(entry.name) ? [join(dir, entry.name)] : [],
  );
}

it("no page source writes HTML from strings", () => {
  const files = sources(root);
  expect(files.length).toBeGreaterThan(10);
  expect(files.filter((file) => sinks.test(readFileSync(file, "utf8")))).toEqual([]);
});
