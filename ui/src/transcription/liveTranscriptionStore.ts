// Transcription while recording, wired to the window's services, the account and the settings.
import type { AccountStore } from "../credit/accountStore";
import { transcriptionLanguage } from "../settings/config";
import type { ConfigStore } from "../settings/configStore";
import type { Bridge } from "../shared/bridge";
import { log } from "../shared/logger";
import type { Toasts } from "../shared/toasts";
import { LiveTranscription } from "./liveTranscription";

export function createLiveTranscription(deps: { bridge: Bridge; account: AccountStore; config: ConfigStore; toasts: Toasts }) {
  const { bridge, account, config, toasts } = deps;
  return new LiveTranscription({
    invoke: bridge.call,
    listen: bridge.listen,
    credential: () => account.state.get().credential,
    language: () => transcriptionLanguage(config.state.get().document),
    notifyWarning: (text) => toasts.notify(text, "warning"),
    offer: (text, action) => toasts.offer(text, "error", action),
    useEnglish: async () => ((await config.change({ language: "en" })) ? null : config.state.get().error || "the settings were not saved"),
    notifyError: (text) => toasts.notify(text, "error"),
    logError: (message, detail) => log.error(message, detail),
  });
}
