// The page's first call, load_app_config, made as soon as the page's script runs: main.tsx imports
// this module before any other, so that the core reads the configuration document while the rest
// of the script runs, the stores are made and the first view renders.
import { windowChannel } from "../shared/bridge";

/** The stored document's text (null when there is none), or why it could not be read. */
export const storedConfig: Promise<string | null> = new Promise((resolve) => resolve(windowChannel().invoke("load_app_config")));
