// Settings → Models' calls to the core: the settings handed over as the document changes, the
// keys stored in the keyring, and the Test button's check of a server.
import type { ModelCheck, ModelGroup } from "../api/catalogue.generated";
import type { Bridge } from "../shared/bridge";
import { errorText } from "../shared/errorText";
import { createStore } from "../shared/store";
import type { Toasts } from "../shared/toasts";
import type { ConfigStore } from "./configStore";
import { handOverToCore } from "./handOver";
import { modelSettingsArgs } from "./models";

export type ModelsStore = ReturnType<typeof createModelsStore>;

declare module "../shared/storesContext" {
  interface Stores {
    models: ModelsStore;
  }
}

export function createModelsStore(bridge: Bridge, config: ConfigStore, toasts: Toasts) {
  /**
   * Whether Settings offers Models: the core answers the first hand-over with whether its service
   * is the application's own. A remote cloud is given nothing more.
   */
  const available = createStore(false);
  const stopHandingOver = handOverToCore(config, {
    pick: modelSettingsArgs,
    send: async (args) => {
      const applies = await bridge.invoke("apply_model_settings", args);
      available.set(applies);
      if (!applies) stopHandingOver();
    },
    failed: (message) => {
      // The core refuses only settings it would apply: Models stays on offer to mend them.
      available.set(true);
      toasts.notify(message, "error");
    },
  });
  return {
    available,
    /** Checks the server for real; every outcome, a failed call included, comes back as words. */
    async test(group: ModelGroup, baseUrl: string, model: string): Promise<ModelCheck> {
      try {
        return await bridge.invoke("test_model_server", { group, baseUrl: baseUrl.trim(), model: model.trim() || null });
      } catch (error) {
        return { outcome: "failed", message: errorText(error), models: [] };
      }
    },
    /** Keeps the key in the keyring (an empty one removes it); answers what became of it. */
    async storeKey(group: ModelGroup, key: string): Promise<string> {
      try {
        await bridge.invoke("store_model_key", { group, key: key === "" ? null : key });
        return key === "" ? "No key is kept." : "The key is kept in your keyring.";
      } catch (error) {
        return errorText(error);
      }
    },
  };
}
