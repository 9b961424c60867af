import { render } from "preact";
import { App } from "./App";
import { createBridge } from "./shared/bridge";
import { createStores, StoresContext } from "./stores";
import "./style.css";

render(
  <StoresContext.Provider value={createStores(createBridge())}>
    <App />
  </StoresContext.Provider>,
  document.getElementById("app")!,
);
