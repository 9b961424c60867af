// Every store of the page, made once over one bridge; main.tsx hands them down through the
// context of shared/storesContext.ts.
import { createCallStore } from "./calls/callStore";
import { createCaptureStore } from "./capture/captureStore";
import { createAccountStore } from "./credit/accountStore";
import { createHistoryStore } from "./history/historyStore";
import { createSessionStore } from "./session/sessionStore";
import { createConfigStore } from "./settings/configStore";
import { createModelsStore } from "./settings/modelsStore";
import type { Bridge } from "./shared/bridge";
import type { Stores } from "./shared/storesContext";
import { createToasts } from "./shared/toasts";
import { createStylesStore } from "./styles/stylesStore";
import { createLiveTranscription } from "./transcription/liveTranscriptionStore";
import { createTranscriptionStore } from "./transcription/transcriptionStore";

export function createStores(bridge: Bridge): Stores {
  const toasts = createToasts();
  const config = createConfigStore(bridge, toasts);
  const styles = createStylesStore(bridge, config, toasts);
  const models = createModelsStore(bridge, config, toasts);
  const account = createAccountStore(bridge);
  const history = createHistoryStore(bridge, toasts);
  const session = createSessionStore({ bridge, account, config, history, toasts });
  // Recordings transcribed while they are made: started by the capture panel, finished by transcription.
  const live = createLiveTranscription({ bridge, account, config, toasts });
  // File intake asks whether a recording runs; the capture panel hands its recordings to transcription.
  const transcription = createTranscriptionStore({
    bridge,
    account,
    config,
    session,
    toasts,
    capturing: () => capture.capturing(),
    recordingRefusal: () => capture.controller.transcribeRefusal,
    live,
    models,
  });
  const capture = createCaptureStore({ bridge, account, config, toasts, transcriber: transcription.requests, live });
  const calls = createCallStore({ bridge, config, capture, transcription: transcription.status });
  return { toasts, config, styles, models, account, history, session, transcription, capture, calls };
}
