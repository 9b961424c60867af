// The Settings dialog's microphone selector: its options and which one shows as chosen.
import type { MicrophoneSource } from "../api/commands";

export interface MicrophoneOption {
  /** The source name saved as "microphoneSource"; "" for the default source. */
  value: string;
  label: string;
}

export const DEFAULT_MICROPHONE = "Default microphone";

const labelOf = (source: MicrophoneSource) => source.description.trim() || source.name;

/**
 * The default source first (under its own description when the core names one), then the others
 * by description; a description that two sources share is told apart by the source's name.
 */
export function microphoneOptions(sources: readonly MicrophoneSource[]): MicrophoneOption[] {
  const defaultSource = sources.find((source) => source.isDefault);
  const others = sources
    .filter((source) => source !== defaultSource && source.name !== "")
    .sort((a, b) => labelOf(a).localeCompare(labelOf(b)) || a.name.localeCompare(b.name));
  const shared = (label: string) => others.filter((source) => labelOf(source) === label).length > 1;
  return [
    { value: "", label: defaultSource ? `${labelOf(defaultSource)} (default)` : DEFAULT_MICROPHONE },
    ...others.map((source) => {
      const label = labelOf(source);
      return { value: source.name, label: shared(label) ? `${label} (${source.name})` : label };
    }),
  ];
}

/** The option that shows as chosen: the saved source while it is listed, else the default. */
export function chosenMicrophone(options: readonly MicrophoneOption[], saved: string): string {
  return options.some((option) => option.value === saved) ? saved : "";
}
