// Settings → Models: where transcriptions and summaries go, kept in the configuration document
// (addresses and model names only; keys live in the keyring through the core).
import type { CommandArgs, ModelGroup } from "../api/catalogue.generated";
import { isJsonObject } from "../shared/json";
import type { ConfigDocument } from "./config";

export interface ModelChoice {
  /** False: the built-in engine. */
  useServer: boolean;
  baseUrl: string;
  model: string;
}

export type ModelsConfig = Record<ModelGroup, ModelChoice>;

export const modelGroups: Array<{ group: ModelGroup; title: string; builtIn: string }> = [
  { group: "transcription", title: "Transcription", builtIn: "English only, with the recogniser built into this application." },
  { group: "summaries", title: "Summaries", builtIn: "Sentences taken from the transcript, without a language model." },
];

const builtIn: ModelChoice = { useServer: false, baseUrl: "", model: "" };

function choice(value: unknown): ModelChoice {
  if (!isJsonObject(value)) return { ...builtIn };
  const text = (key: string) => (typeof value[key] === "string" ? (value[key] as string) : "");
  return { useServer: value["useServer"] === true, baseUrl: text("baseUrl"), model: text("model") };
}

/** The document's model settings; a document without them uses the built-in engines. */
export function modelsConfig(document: ConfigDocument): ModelsConfig {
  const stored = isJsonObject(document.models) ? document.models : {};
  return { transcription: choice(stored["transcription"]), summaries: choice(stored["summaries"]) };
}

/** The document's "models" with one group changed. */
export function withModelChoice(document: ConfigDocument, group: ModelGroup, change: Partial<ModelChoice>): Partial<ConfigDocument> {
  const models = modelsConfig(document);
  return { models: { ...models, [group]: { ...models[group], ...change } } };
}

/**
 * What apply_model_settings takes. A server chosen whose address is still to be typed is not one
 * yet: the form shows the empty address, and the core keeps the built-in engine until it is given.
 */
export function modelSettingsArgs(document: ConfigDocument): CommandArgs<"apply_model_settings"> {
  const { transcription, summaries } = modelsConfig(document);
  const server = (choice: ModelChoice) => (choice.useServer && choice.baseUrl.trim() !== "" ? choice.baseUrl.trim() : null);
  const model = (choice: ModelChoice) => (server(choice) !== null && choice.model.trim() !== "" ? choice.model.trim() : null);
  return {
    transcriptionBaseUrl: server(transcription),
    transcriptionModel: model(transcription),
    summaryBaseUrl: server(summaries),
    summaryModel: model(summaries),
  };
}
