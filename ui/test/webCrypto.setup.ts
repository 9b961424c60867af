// The page runs in a web view, which always has Web Crypto; Node.js 18 keeps it off the global
// object, so the tests give the page the same one Node.js 20 would.
import { webcrypto } from "node:crypto";

if (globalThis.crypto === undefined) {
  Object.defineProperty(globalThis, "crypto", { value: webcrypto, configurable: true });
}
