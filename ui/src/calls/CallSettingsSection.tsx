// Settings → Calls: whether a call starting elsewhere is offered for recording, from which
// applications, and the applications the user said "Not this app" to.
import { useStore } from "../shared/useStore";
import { useStores } from "../shared/storesContext";
import { ignoredCallApps, offerToRecordCalls, recordCallsFromAnyApp } from "../settings/config";

export function CallSettingsSection() {
  const { config, calls } = useStores();
  const { document } = useStore(config.state);
  const status = useStore(calls.status);
  const unavailable = status !== null && !status.available;
  const offering = offerToRecordCalls(document);
  const ignored = ignoredCallApps(document);
  return (
    <fieldset class="section" disabled={unavailable}>
      <legend>Calls</legend>
      <label class="checkbox">
        <input type="checkbox" checked={offering} onChange={(event) => void config.change({ offerToRecordCalls: event.currentTarget.checked })} />
        Offer to record when a call starts
      </label>
      <label class="checkbox">
        <input
          type="checkbox"
          checked={recordCallsFromAnyApp(document)}
          disabled={!offering}
          onChange={(event) => void config.change({ recordCallsFromAnyApp: event.currentTarget.checked })}
        />
        Any application
      </label>
      {unavailable && <p class="muted small-print">Unavailable: {status.reason}</p>}
      {ignored.length > 0 && (
        <ul class="ignored-apps" aria-label="Applications never offered">
          {ignored.map((app) => (
            <li key={app}>
              <span>{app}</span>
              <button type="button" onClick={() => void config.change({ ignoredCallApps: ignored.filter((other) => other !== app) })}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
    </fieldset>
  );
}
