// Settings the core acts on reach it through a command of their own; the core never reads the
// configuration document. Each is sent once the document has loaded and again whenever the part of
// the document that command carries changes, in order, so the core always holds the last one.
import { errorText } from "../shared/errorText";
import type { ConfigDocument } from "./config";
import type { ConfigStore } from "./configStore";

export interface HandOver<T> {
  /** The part of the document the core needs, in the shape its command takes. */
  pick: (document: ConfigDocument) => T;
  send: (settings: T) => Promise<unknown>;
  /** Told why the core did not take a change; the next change tries again. */
  failed: (message: string) => void;
}

/** Keeps the core's copy current until the returned function is called. */
export function handOverToCore<T>(config: ConfigStore, { pick, send, failed }: HandOver<T>): () => void {
  let lastSent: string | null = null;
  let queue: Promise<unknown> = Promise.resolve();
  const sendIfChanged = () => {
    const { document, loaded } = config.state.get();
    if (!loaded) return;
    const settings = pick(document);
    const key = JSON.stringify(settings);
    if (key === lastSent) return;
    lastSent = key;
    queue = queue.then(() =>
      send(settings).catch((error: unknown) => {
        if (lastSent === key) lastSent = null;
        failed(errorText(error));
      }),
    );
  };
  sendIfChanged();
  return config.state.subscribe(sendIfChanged);
}
