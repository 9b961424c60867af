import { useRef, useState } from "preact/hooks";
import type { ModelCheck, ModelGroup } from "../api/catalogue.generated";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { modelGroups, modelsConfig, withModelChoice } from "./models";

/**
 * A text field whose keys stay its own until it is left, when `commit` takes the text: a
 * re-render meanwhile (a setting saved, a notice) does not undo what is being typed.
 */
function CommittedInput(props: { id: string; type?: string; placeholder?: string; list?: string; value: string; commit: (value: string) => void }) {
  const { value, commit, ...field } = props;
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      {...field}
      value={draft ?? value}
      onInput={(event) => setDraft(event.currentTarget.value)}
      onChange={(event) => {
        setDraft(null);
        commit(event.currentTarget.value);
      }}
    />
  );
}

/** One group of Settings → Models: the built-in engine or an OpenAI-compatible server, with its Test. */
function ModelGroupFields({ group, title, builtIn }: { group: ModelGroup; title: string; builtIn: string }) {
  const { config, models } = useStores();
  const { document } = useStore(config.state);
  const choice = modelsConfig(document)[group];
  const [check, setCheck] = useState<ModelCheck | null>(null);
  const [testing, setTesting] = useState(false);
  const [keyNote, setKeyNote] = useState("");
  // Each change builds on the document as the changes before it left it, and the Test waits for
  // them: a field left by pressing Test has its text tested.
  const lastChange = useRef<Promise<unknown>>(Promise.resolve());
  const change = (values: Parameters<typeof withModelChoice>[2]) => {
    lastChange.current = config.changeWith((current) => ({ changes: withModelChoice(current, group, values), value: null }));
  };
  const id = (part: string) => `models-${group}-${part}`;

  const test = async () => {
    setTesting(true);
    setCheck(null);
    await lastChange.current;
    const tested = modelsConfig(config.state.get().document)[group];
    setCheck(await models.test(group, tested.baseUrl, tested.model));
    setTesting(false);
  };
  const storeKey = async (key: string) => setKeyNote(await models.storeKey(group, key));

  return (
    <fieldset class="section models-group">
      <legend>{title}</legend>
      <label class="radio">
        <input type="radio" name={id("kind")} checked={!choice.useServer} onChange={() => change({ useServer: false })} />
        Built-in
      </label>
      <p class="muted small-print">{builtIn}</p>
      <label class="radio">
        <input id={id("server")} type="radio" name={id("kind")} checked={choice.useServer} onChange={() => change({ useServer: true })} />
        An OpenAI-compatible server
      </label>
      {choice.useServer && (
        <div class="models-server">
          <label for={id("url")}>Base URL</label>
          <CommittedInput id={id("url")} type="url" placeholder="http://localhost:11434/v1" value={choice.baseUrl} commit={(baseUrl) => change({ baseUrl })} />
          <label for={id("key")}>API key (optional)</label>
          <input id={id("key")} type="password" autocomplete="off" placeholder="Kept in your keyring" onChange={(event) => void storeKey(event.currentTarget.value)} />
          {keyNote && <p class="muted small-print">{keyNote}</p>}
          <label for={id("model")}>Model</label>
          <CommittedInput id={id("model")} type="text" list={id("models")} value={choice.model} commit={(model) => change({ model })} />
          <datalist id={id("models")}>
            {(check?.models ?? []).map((model) => (
              <option key={model} value={model} />
            ))}
          </datalist>
          <div class="row">
            <button id={id("test")} type="button" disabled={testing || choice.baseUrl.trim() === ""} onClick={() => void test()}>
              {testing ? "Testing…" : "Test"}
            </button>
          </div>
          <p id={id("check")} role="status" class={check && check.outcome !== "working" ? "models-check failed" : "models-check"}>
            {check?.message ?? ""}
          </p>
        </div>
      )}
    </fieldset>
  );
}

/** Settings → Models, for the application's own local service alone. */
export function ModelsSection() {
  const { models } = useStores();
  if (!useStore(models.available)) return null;
  return (
    <section class="section" id="settings-models">
      <h3>Models</h3>
      {modelGroups.map(({ group, title, builtIn }) => (
        <ModelGroupFields key={group} group={group} title={title} builtIn={builtIn} />
      ))}
    </section>
  );
}
