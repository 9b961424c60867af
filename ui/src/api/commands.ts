// The catalogue of the core's commands and events: every call the page makes goes through these
// names, argument keys and result types. The runtime table mirrors the core's command table (its
// order, keys, wire types and optionality), and the argument types are derived from it, so a wrong
// name or key fails to compile.

export type WireType = "string" | "number" | "boolean" | "u32" | "i64" | "any" | "object";

export interface ArgSpec {
  readonly type: WireType;
  readonly required: boolean;
}

const required = <T extends WireType>(type: T) => ({ type, required: true }) as const;
const optional = <T extends WireType>(type: T) => ({ type, required: false }) as const;

export const commandArgs = {
  list_history: {},
  save_history_entry: { entry: required("object") },
  delete_history_entry: { id: required("string") },
  list_history_page: { offset: optional("u32"), limit: optional("u32") },
  search_history: { query: required("string"), offset: optional("u32"), limit: optional("u32") },
  get_history_entry: { id: required("string") },
  read_text_file: { path: required("string") },
  write_text_file: { path: required("string"), content: required("string") },
  load_app_config: {},
  save_app_config: { configData: required("string") },
  save_temp_audio: { audioBase64: required("string"), extension: required("string") },
  delete_temp_audio: { path: required("string") },
  copy_audio_to: { sourcePath: required("string"), destPath: required("string") },
  start_streamed_recording: { sampleRate: required("u32") },
  append_streamed_recording: { path: required("string"), sequence: required("u32"), pcmBase64: required("string") },
  finish_streamed_recording: { path: required("string") },
  find_recoverable_recording: {},
  release_recoverable_recording: { delete: required("boolean") },
  mix_meeting_audio: { micPath: required("string"), systemPath: required("string"), sysLeadMs: required("i64") },
  split_meeting_audio: { mixedPath: required("string") },
  transcribe_audio: {
    provider: required("string"),
    model: required("string"),
    apiKey: required("string"),
    filePath: required("string"),
    maxFileSizeMb: required("number"),
    endpoint: optional("string"),
    language: optional("string"),
  },
  generate_report: {
    provider: required("string"),
    model: required("string"),
    apiKey: required("string"),
    maxTokens: required("u32"),
    temperature: required("number"),
    systemPrompt: required("string"),
    userPrompt: required("string"),
    thinking: optional("string"),
    effort: optional("string"),
    extendedContext: optional("boolean"),
    endpoint: optional("string"),
    promptId: optional("string"),
    promptVariables: optional("any"),
    serverPromptModel: optional("string"),
  },
  system_audio_support: {},
  start_system_audio_capture: {},
  stop_system_audio_capture: {},
  microphone_support: {},
  list_microphones: {},
  start_microphone_capture: { source: optional("string") },
  stop_microphone_capture: {},
  microphone_level: {},
  cloud_status: {},
  cloud_ensure_registered: {},
  cloud_get_credential: {},
  cloud_install_id: {},
  cloud_create_topup: { pack: required("u32") },
  cloud_open_portal: {},
} as const satisfies Record<string, Record<string, ArgSpec>>;

export type CommandName = keyof typeof commandArgs;

export interface HistoryEntry {
  id: string;
  createdAt: string;
  kind: string;
  styleId: string;
  styleName: string;
  transcript: string;
  summary: string;
  /** The transcript's timed segments, when it came with them. */
  segments?: TranscriptSegment[];
}

/** What the history list shows of a session; `file` names its entry file, to fetch or delete it by. */
export interface SessionSummary {
  file: string;
  id: string;
  createdAt: string;
  kind: string;
  styleName: string;
  preview: string;
}

/** A piece of text around a search's matches, and where they lie in it (UTF-16 code units). */
export interface Excerpt {
  text: string;
  ranges: [number, number][];
}

export interface SessionPage<S extends SessionSummary = SessionSummary> {
  total: number;
  sessions: S[];
}

export interface RecoverableRecording {
  path: string;
  sizeBytes: number;
  modifiedEpochMs: number;
  durationSeconds: number | null;
  /** Already a mixed meeting, one side per channel. */
  meeting: boolean;
  /** The system-audio track of a meeting cut off before its mix; `path` is then its microphone. */
  systemPath: string | null;
  /** How many milliseconds the system track began before the microphone, for mixing them. */
  sysLeadMs: number | null;
}

export interface TranscriptSegment {
  start: number;
  end: number;
  speaker: string | null;
  text: string;
}

export interface Transcript {
  text: string;
  segments: TranscriptSegment[];
}

/** An input source the core can record, as list_microphones answers it. */
export interface MicrophoneSource {
  name: string;
  description: string;
  isDefault: boolean;
}

export interface MicrophoneStartInfo {
  path: string;
  startedAtEpochMs: number;
  /** The source actually recorded. */
  source: string;
  /** Set when the asked source was not available and the default one is recorded instead. */
  warning: string | null;
}

/** A capture that ended before its stop (its device went, or its file was full); the file holds what was recorded. */
export interface CaptureEndedEarly {
  /** A complete sentence saying what happened. */
  message: string;
  /** How long the audio in the file lasts. */
  recordedMs: number;
}

export interface MicrophoneStopInfo {
  path: string;
  startedAtEpochMs: number;
  durationMs: number;
  peak: number;
  endedEarly: CaptureEndedEarly | null;
}

export interface CloudCredential {
  apiKey: string;
  endpoint: string;
}

export interface MeResponse {
  install_id: string;
  spend_display_eur: number;
  max_display_eur: number;
  balance_display_eur: number;
  currency: string;
  markup_multiplier: number;
  default_model: string;
  low_balance: boolean;
  out_of_credit: boolean;
}

/** What each command answers on success. */
export interface CommandResults {
  list_history: HistoryEntry[];
  save_history_entry: null;
  delete_history_entry: null;
  list_history_page: SessionPage;
  search_history: SessionPage<SessionSummary & { excerpt: Excerpt }>;
  get_history_entry: HistoryEntry;
  read_text_file: string;
  write_text_file: null;
  load_app_config: string | null;
  save_app_config: null;
  save_temp_audio: string;
  delete_temp_audio: null;
  copy_audio_to: string;
  start_streamed_recording: { path: string; startedAtEpochMs: number };
  append_streamed_recording: null;
  finish_streamed_recording: { path: string; durationMs: number };
  find_recoverable_recording: RecoverableRecording | null;
  release_recoverable_recording: null;
  mix_meeting_audio: string;
  split_meeting_audio: { localPath: string; remotePath: string };
  transcribe_audio: Transcript;
  generate_report: string;
  system_audio_support: { supported: boolean; reason: string | null };
  start_system_audio_capture: { path: string; startedAtEpochMs: number };
  stop_system_audio_capture: {
    path: string;
    startedAtEpochMs: number;
    peak: number;
    endedEarly: CaptureEndedEarly | null;
  };
  microphone_support: { supported: boolean; reason: string | null };
  list_microphones: MicrophoneSource[];
  start_microphone_capture: MicrophoneStartInfo;
  stop_microphone_capture: MicrophoneStopInfo;
  microphone_level: { level: number };
  cloud_status: MeResponse;
  cloud_ensure_registered: MeResponse;
  cloud_get_credential: CloudCredential | null;
  cloud_install_id: string | null;
  cloud_create_topup: { checkout_url: string; session_id: string };
  cloud_open_portal: { portal_url: string };
}

// The one argument of object type is the history entry; the others map to their JSON value.
interface WireValues {
  string: string;
  number: number;
  boolean: boolean;
  u32: number;
  i64: number;
  any: unknown;
  object: HistoryEntry;
}

type Specs<K extends CommandName> = (typeof commandArgs)[K];
type RequiredKeys<S> = { [P in keyof S]: S[P] extends { required: true } ? P : never }[keyof S];
type OptionalKeys<S> = Exclude<keyof S, RequiredKeys<S>>;
type ValueOf<A> = A extends { type: infer T extends WireType } ? WireValues[T] : never;

/** The argument object of a command: required keys, and optional keys that may be null or left out. */
export type CommandArgs<K extends CommandName> = { [P in RequiredKeys<Specs<K>>]: ValueOf<Specs<K>[P]> } & {
  [P in OptionalKeys<Specs<K>>]?: ValueOf<Specs<K>[P]> | null;
};

export type CommandResult<K extends CommandName> = CommandResults[K];

/** The shape of bridge.ts's invoke, for logic that is handed its core calls. */
export type Invoke = <K extends CommandName>(name: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;

/** The events the core pushes, with their payloads. */
export interface EventPayloads {
  "transcription-progress": { done: number; total: number };
  "cloud-ready": null;
  "cloud-error": string;
  "microphone-ended": CaptureEndedEarly;
  "microphone-switched": { source: string; message: string };
}

export type EventName = keyof EventPayloads;

export const eventNames: readonly EventName[] = [
  "transcription-progress",
  "cloud-ready",
  "cloud-error",
  "microphone-ended",
  "microphone-switched",
];
