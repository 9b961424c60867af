import { activeStyle } from "../logic/config";
import { isBlank } from "../logic/counts";
import { account } from "../stores/account";
import { changeConfig, config } from "../stores/config";
import { openDialog, session, summarise } from "../stores/session";
import { useStore } from "../stores/store";

/** One button per style, the link to the styles dialog, and "Summarize". */
export function StyleBar() {
  const { document } = useStore(config);
  const { transcript, summarising } = useStore(session);
  const { credential } = useStore(account);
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
            onClick={() => void changeConfig({ activeStyleId: style.id })}
          >
            {style.name}
          </button>
        ))}
        <button type="button" class="link" onClick={() => openDialog("styles")}>
          Edit styles…
        </button>
      </div>
      <button
        type="button"
        class="primary wide"
        disabled={isBlank(transcript) || !credential || summarising}
        onClick={() => void summarise()}
      >
        {summarising ? "Summarizing…" : "Summarize"}
      </button>
    </section>
  );
}
