import { isBlank } from "../session/counts";
import { activeStyle } from "../settings/config";
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";

/** One button per style, the link to the styles dialog, and "Summarize". */
export function StyleBar() {
  const { config, session, account } = useStores();
  const { document } = useStore(config.state);
  const { transcript, summarizing } = useStore(session.state);
  const { credential } = useStore(account.state);
  const active = activeStyle(document);
  return (
    <section class="style-bar" aria-label="Summary style">
      <div class="styles" role="group" aria-label="Summary styles">
        {document.summaryStyles.map((style) => (
          <button
            type="button"
            key={style.id}
            class={`chip ${style.id === active.id ? "active" : ""}`}
            aria-pressed={style.id === active.id}
            onClick={() => void config.change({ activeStyleId: style.id })}
          >
            {style.name}
          </button>
        ))}
        <button type="button" class="link" onClick={() => session.openDialog("styles")}>
          Edit styles…
        </button>
      </div>
      <button
        type="button"
        class="primary wide"
        disabled={isBlank(transcript) || !credential || summarizing}
        onClick={() => void session.summarize()}
      >
        {summarizing ? "Summarizing…" : "Summarize"}
      </button>
    </section>
  );
}
