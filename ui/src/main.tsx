import { render } from "preact";
import { App } from "./App";
import { createBridge } from "./shared/bridge";
import { createStores } from "./stores";
import { StoresContext } from "./shared/storesContext";
import "./style.css";

const stores = createStores(createBridge());
// The page's first call goes out before its first render, so that the core reads the document
// while the page paints rather than after.
void stores.config.load();

render(
  <StoresContext.Provider value={stores}>
    <App />
  </StoresContext.Provider>,
  document.getElementById("app")!,
);
