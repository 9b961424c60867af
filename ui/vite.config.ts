import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

// The window loads the built page from its own URI scheme, or from this dev server with --dev.
export default defineConfig({
  plugins: [preact()],
  server: { port: 1420, strictPort: true, host: "localhost" },
  build: {
    target: "es2022",
    // Files under /assets/, nothing inlined as data: URLs: the first view's script, a script of its
    // own for each dialog it imports when first opened (shared/lazyView.tsx), and one style sheet.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "node",
    include: ["test/**/*.test.ts"],
    setupFiles: ["test/webCrypto.setup.ts"],
    // A few tests run ffmpeg, which a busy machine can hold for longer than the default five seconds.
    testTimeout: 30_000,
  },
});
