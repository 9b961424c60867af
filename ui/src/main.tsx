import { render } from "preact";
import { App } from "./App";
import { createBridge } from "./shared/bridge";
import { createStores } from "./stores";
import { StoresContext } from "./shared/storesContext";
import "./style.css";

render(
  <StoresContext.Provider value={createStores(createBridge())}>
    <App />
  </StoresContext.Provider>,
  document.getElementById("app")!,
);
