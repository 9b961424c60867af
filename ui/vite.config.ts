import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

// The window loads the built page from its own URI scheme, or from this dev server with --dev.
export default defineConfig({
  plugins: [preact()],
  server: { port: 1420, strictPort: true, host: "localhost" },
  build: {
    target: "es2022",
    // One script and one style sheet under /assets/: nothing inlined as data: URLs, no chunks.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "node",
    include: ["test/**/*.test.ts"],
    setupFiles: ["test/webCrypto.setup.ts"],
    // A few tests run ffmpeg, which a busy machine can hold for longer than the default five seconds.
    testTimeout: 30_000,
  },
});
