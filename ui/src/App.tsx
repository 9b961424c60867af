import { useEffect, useState } from "preact/hooks";
import { appVersion, invoke } from "./bridge";
import { describeConfigLoad, type ConfigOutcome } from "./configOutcome";

export function App() {
  const [config, setConfig] = useState<ConfigOutcome>({ state: "loading" });
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    invoke("load_app_config").then(
      (value) => setConfig(describeConfigLoad({ ok: true, value })),
      (error: unknown) => setConfig(describeConfigLoad({ ok: false, error })),
    );
    appVersion().then(setVersion, () => setVersion(null));
  }, []);

  return (
    <main class="shell">
      <h1>Taliro Companion</h1>
      {config.state === "loading" ? (
        <p class="status" data-state="loading">
          Loading…
        </p>
      ) : (
        <p class="status" data-state={config.state}>
          {config.text}
        </p>
      )}
      {version && <p class="version">Version {version}</p>}
      <footer>Audio is processed via Taliro Cloud and is not stored on any server.</footer>
    </main>
  );
}
