import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { Dialog } from "../shared/Dialog";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { microphoneSource, transcribeWhileRecording, type Language } from "./config";
import { chosenMicrophone, microphoneOptions } from "./microphones";
import { ModelsSection } from "./ModelsSection";

const languages: Array<[Language, string]> = [
  ["nl", "Nederlands (Dutch)"],
  ["en", "English"],
  ["", "Auto-detect"],
];

/** The core's input sources; shown only when it lists some. */
function MicrophoneSection() {
  const { config } = useStores();
  const { document, microphones: sources } = useStore(config.state);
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
        onChange={(event) => void config.change({ microphoneSource: event.currentTarget.value })}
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

export const LIVE_TRANSCRIPTION_LABEL = "Transcribe while recording";
export const LIVE_TRANSCRIPTION_HELP =
  "Shows the text while you speak and has the whole transcript seconds after Stop. With a paid service, the audio is charged as it is recorded, also when you discard the recording later.";

/** Beside the language: whether the core transcribes its recordings as they are made. */
function LiveTranscriptionSection() {
  const { config, capture } = useStores();
  const { document } = useStore(config.state);
  const inEffect = useStore(capture.liveEnabled);
  const checked = transcribeWhileRecording(document) ?? inEffect;
  return (
    <section class="section">
      <label class="radio">
        <input
          type="checkbox"
          checked={checked}
          onChange={(event) => void config.change({ transcribeWhileRecording: event.currentTarget.checked })}
        />
        {LIVE_TRANSCRIPTION_LABEL}
      </label>
      <p class="muted small-print">{LIVE_TRANSCRIPTION_HELP}</p>
    </section>
  );
}

/** `children`: the sections of features above the settings, after the microphone. */
export function SettingsDialog({ children }: { children?: ComponentChildren }) {
  const { config, session, styles } = useStores();
  const { document, version } = useStore(config.state);
  const { dialogSection } = useStore(session.state);
  useEffect(() => config.loadDialogFacts(), []);
  // Opened for Models (from the language notice): its first choice takes the focus.
  useEffect(() => {
    if (dialogSection !== "models") return;
    const models = window.document.getElementById("settings-models");
    models?.scrollIntoView({ block: "start" });
    models?.querySelector<HTMLElement>("input")?.focus();
  }, [dialogSection]);

  return (
    <Dialog title="Settings" onClose={() => session.openDialog(null)}>
      <fieldset class="section">
        <legend>Transcription language</legend>
        {languages.map(([value, label]) => (
          <label class="radio" key={value}>
            <input
              type="radio"
              name="language"
              value={value}
              checked={document.language === value}
              onChange={() => void config.change({ language: value })}
            />
            {label}
          </label>
        ))}
      </fieldset>
      <LiveTranscriptionSection />
      <MicrophoneSection />
      <ModelsSection />
      {children}
      <section class="section">
        <h3>Summary styles</h3>
        <div class="row">
          <button type="button" onClick={() => session.openDialog("styles")}>
            Edit styles…
          </button>
          <button type="button" onClick={styles.askAndRestoreOriginals}>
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
