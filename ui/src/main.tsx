// First, so that the page's first call goes out before the rest of its script runs.
import { storedConfig } from "./settings/firstCall";
import { render } from "preact";
import { App } from "./App";
import { createBridge } from "./shared/bridge";
import { createStores } from "./stores";
import { StoresContext } from "./shared/storesContext";
import "./style.css";

const stores = createStores(createBridge());
void stores.config.load(storedConfig);

render(
  <StoresContext.Provider value={stores}>
    <App />
  </StoresContext.Provider>,
  document.getElementById("app")!,
);
