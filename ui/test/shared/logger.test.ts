import { expect, it, vi } from "vitest";
import { createLogger } from "../../src/shared/logger";

it("writes warn and above to the console only", () => {
  const sink = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const log = createLogger(sink);
  log.debug("d");
  log.info("i");
  log.warn("[cloud] refresh failed:", "x");
  log.error("e");
  expect([sink.debug, sink.info, sink.warn, sink.error].map((fn) => fn.mock.calls.length)).toEqual([0, 0, 1, 1]);
});
