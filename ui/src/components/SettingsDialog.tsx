import { useEffect, useState } from "preact/hooks";
import { appVersion, ask, invoke } from "../bridge";
import type { MicrophoneSource } from "../core/commands";
import { microphoneSource, type Language } from "../logic/config";
import { chosenMicrophone, microphoneOptions } from "../logic/microphones";
import { changeConfig, config } from "../stores/config";
import { openDialog } from "../stores/session";
import { restoreOriginalStyles } from "../stores/styles";
import { useStore } from "../stores/store";
import { notify } from "../stores/toasts";
import { Dialog } from "./Dialog";

const languages: Array<[Language, string]> = [
  ["nl", "Nederlands (Dutch)"],
  ["en", "English"],
  ["", "Auto-detect"],
];

/** The core's input sources; shown only when it lists some. */
function MicrophoneSection() {
  const { document } = useStore(config);
  const [sources, setSources] = useState<MicrophoneSource[]>([]);
  useEffect(() => {
    invoke("list_microphones").then(setSources, () => setSources([]));
  }, []);
  if (sources.length === 0) return null;
  const options = microphoneOptions(sources);
  return (
    <section class="section">
      <h3>
        <label for="microphone-source">Microphone</label>
      </h3>
      <select
        id="microphone-source"
        value={chosenMicrophone(options, microphoneSource(document))}
        onChange={(event) => void changeConfig({ microphoneSource: event.currentTarget.value })}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </section>
  );
}

export function SettingsDialog() {
  const { document } = useStore(config);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    appVersion().then(setVersion, () => setVersion(null));
  }, []);

  const restore = async () => {
    const confirmed = await ask(
      "Put the original summary styles back?\nStyles you made yourself are kept — only the originals are restored, including any you edited or deleted.",
      { title: "Restore original styles", kind: "warning" },
    );
    if (!confirmed) return;
    const restored = await restoreOriginalStyles();
    if (restored === 0) notify("The original styles were already as they shipped.", "info");
    else if (restored !== null) notify(`Restored ${restored} original style(s)`, "success");
  };

  return (
    <Dialog title="Settings" onClose={() => openDialog(null)}>
      <fieldset class="section">
        <legend>Transcription language</legend>
        {languages.map(([value, label]) => (
          <label class="radio" key={value}>
            <input
              type="radio"
              name="language"
              value={value}
              checked={document.language === value}
              onChange={() => void changeConfig({ language: value })}
            />
            {label}
          </label>
        ))}
      </fieldset>
      <MicrophoneSection />
      <section class="section">
        <h3>Summary styles</h3>
        <div class="row">
          <button type="button" onClick={() => openDialog("styles")}>
            Edit styles…
          </button>
          <button type="button" onClick={restore}>
            Restore original styles
          </button>
        </div>
        <p class="muted small-print">Restore brings back the styles the app ships with. Your own styles stay where they are.</p>
      </section>
      <section class="section">
        <h3>About</h3>
        <p>Taliro Companion{version ? ` v${version}` : ""}</p>
        <p class="muted small-print">
          Powered by ffmpeg — Licensed under the GNU General Public License (mere aggregation). See <code>LICENSE.ffmpeg</code> in the app bundle.
        </p>
      </section>
    </Dialog>
  );
}
