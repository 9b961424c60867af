// Generated from the core's command declarations by taliro-catalogue; do not edit.
// After changing a command, a record, an event or an error kind, run
// scripts/generate-catalogue.

export type TranscriptOrigin = "mic" | "meeting" | "upload" | "typed";

export type ReportEnding = "complete" | "stopped" | "cut";

export type CallOfferAnswer = "record" | "dismiss";

export type ModelGroup = "transcription" | "summaries";

export type ModelCheckOutcome = "working" | "unreachable" | "keyRefused" | "unknownModel" | "tooSlow" | "failed";

export type AskSeverity = "info" | "warning" | "error";

export type CallNoticeKind = "offer" | "withdrawn" | "ended";

export interface HistoryEntry {
  id: string;
  createdAt: string;
  kind: TranscriptOrigin;
  styleId: string;
  styleName: string;
  transcript: string;
  summary: string;
  segments?: TranscriptSegment[];
}

export interface TranscriptSegment {
  start: number;
  end: number;
  speaker: string | null;
  text: string;
}

export interface SessionPage {
  total: number;
  sessions: SessionListing[];
  indexing?: IndexProgress;
}

export interface SessionListing {
  file: string;
  id: string;
  createdAt: string;
  origin: TranscriptOrigin;
  styleName: string;
  preview: string;
}

export interface IndexProgress {
  indexed: number;
  total: number;
}

export interface SearchPage {
  total: number;
  totalIsLowerBound: boolean;
  sessions: SessionHit[];
  indexing?: IndexProgress;
}

export interface SessionHit extends SessionListing {
  excerpt: Excerpt;
}

export interface Excerpt {
  text: string;
  ranges: [number, number][];
}

export interface StartedCapture {
  path: string;
  startedAtEpochMs: number;
}

export interface FinishedStreamedRecording {
  path: string;
  durationMs: number;
}

export interface RecoverableRecording {
  path: string;
  sizeBytes: number;
  modifiedEpochMs: number;
  durationSeconds: number | null;
  meeting: boolean;
  systemPath: string | null;
  sysLeadMs: number | null;
  transcribedSeconds: number | null;
  textSoFar: LiveSegmentUpdate[];
}

export interface LiveSegmentUpdate {
  track: string;
  index: number;
  start: number;
  end: number;
  state: string;
  transcript: Transcript | null;
}

export interface Transcript {
  text: string;
  segments: TranscriptSegment[];
}

export interface SplitTracks {
  localPath: string;
  remotePath: string;
}

export interface StreamedReport {
  text: string;
  ending: ReportEnding;
}

export interface CaptureSupport {
  supported: boolean;
  reason: string | null;
}

export interface SystemAudioStop extends StartedCapture {
  peak: number;
  endedEarly: CaptureEndedEarly | null;
}

export interface CaptureEndedEarly {
  message: string;
  recordedMs: number;
}

export interface MicrophoneSource {
  name: string;
  description: string;
  isDefault: boolean;
}

export interface MicrophoneStart extends StartedCapture {
  source: string;
  warning: string | null;
}

export interface MicrophoneStop extends StartedCapture {
  durationMs: number;
  peak: number;
  endedEarly: CaptureEndedEarly | null;
}

export interface MicrophoneLevel {
  level: number;
}

export interface CallDetectionStatus {
  available: boolean;
  reason: string | null;
}

export interface LiveMeetingTranscripts {
  microphone: Transcript;
  other: Transcript;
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

export interface CloudCredential {
  apiKey: string;
  endpoint: string;
}

export interface CheckoutResponse {
  checkout_url: string;
  session_id: string;
}

export interface PortalResponse {
  portal_url: string;
}

export interface ModelCheck {
  outcome: ModelCheckOutcome;
  message: string;
  models: string[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveChoice {
  path: string;
  filter: string | null;
}

export interface NotificationButton {
  action: string;
  label: string;
  opensWindow: boolean;
}

export interface TranscriptionProgress {
  done: number;
  total: number;
}

export interface MicrophoneSwitch {
  source: string;
  message: string;
}

export interface ReportText {
  reportId: string;
  text: string;
}

export interface CallOffer {
  kind: CallNoticeKind;
  app: string;
  name: string;
  output: string | null;
  outputLabel: string | null;
}

export interface LiveTranscriptionPause {
  track: string;
  reason: string;
  message: string;
}

export interface ApiErrorDetail {
  provider: string;
  status: number;
  message: string;
  code?: string;
}

export interface FrontmatterYamlDetail {
  path: string;
  message: string;
}

export interface FrontmatterFieldDetail {
  path: string;
  field: string;
}

/** What a failed command rejects with: one of the core's error kinds. */
export type TaliroError =
  | { type: "FileNotFound"; message: string }
  | { type: "FileReadError"; message: string }
  | { type: "FileWriteError"; message: string }
  | { type: "DirectoryError"; message: string }
  | { type: "DeleteError"; message: string }
  | { type: "RenameError"; message: string }
  | { type: "NetworkError"; message: string }
  | { type: "ApiError"; message: ApiErrorDetail }
  | { type: "ParseError"; message: string }
  | { type: "MissingApiKey"; message: string }
  | { type: "UnknownProvider"; message: string }
  | { type: "TranscriptionError"; message: string }
  | { type: "FfmpegNotFound"; message: string }
  | { type: "ChunkingError"; message: string }
  | { type: "ReportNotFound"; message: string }
  | { type: "SerializationError"; message: string }
  | { type: "AppDataError"; message: string }
  | { type: "ConfigError"; message: string }
  | { type: "FrontmatterMissing"; message: string }
  | { type: "FrontmatterInvalidYaml"; message: FrontmatterYamlDetail }
  | { type: "FrontmatterSchemaMismatch"; message: FrontmatterFieldDetail }
  | { type: "ValidationError"; message: string }
  | { type: "InternalError"; message: string };

export type ErrorKind = TaliroError["type"];

export const errorKinds: readonly ErrorKind[] = [
  "FileNotFound",
  "FileReadError",
  "FileWriteError",
  "DirectoryError",
  "DeleteError",
  "RenameError",
  "NetworkError",
  "ApiError",
  "ParseError",
  "MissingApiKey",
  "UnknownProvider",
  "TranscriptionError",
  "FfmpegNotFound",
  "ChunkingError",
  "ReportNotFound",
  "SerializationError",
  "AppDataError",
  "ConfigError",
  "FrontmatterMissing",
  "FrontmatterInvalidYaml",
  "FrontmatterSchemaMismatch",
  "ValidationError",
  "InternalError",
];

/** The argument object of each command. */
export interface CommandArgsByName {
  "list_history": {};
  "save_history_entry": {
    entry: HistoryEntry;
  };
  "delete_history_entry": {
    id: string;
  };
  "list_history_page": {
    offset?: number | null;
    limit?: number | null;
  };
  "search_history": {
    query: string;
    offset?: number | null;
    limit?: number | null;
  };
  "get_history_entry": {
    id: string;
  };
  "read_text_file": {
    path: string;
  };
  "write_text_file": {
    path: string;
    content: string;
  };
  "load_app_config": {};
  "save_app_config": {
    configData: string;
  };
  "save_temp_audio": {
    audioBase64: string;
    extension: string;
  };
  "delete_temp_audio": {
    path: string;
  };
  "copy_audio_to": {
    sourcePath: string;
    destPath: string;
  };
  "start_streamed_recording": {
    sampleRate: number;
  };
  "append_streamed_recording": {
    path: string;
    sequence: number;
    pcmBase64: string;
  };
  "finish_streamed_recording": {
    path: string;
  };
  "find_recoverable_recording": {};
  "release_recoverable_recording": {
    delete: boolean;
  };
  "mix_meeting_audio": {
    micPath: string;
    systemPath: string;
    sysLeadMs: number;
  };
  "split_meeting_audio": {
    mixedPath: string;
  };
  "transcribe_audio": {
    provider: string;
    model: string;
    apiKey: string;
    filePath: string;
    maxFileSizeMb: number;
    endpoint?: string | null;
    language?: string | null;
  };
  "generate_report": {
    provider: string;
    model: string;
    apiKey: string;
    maxTokens: number;
    temperature: number;
    systemPrompt: string;
    userPrompt: string;
    thinking?: string | null;
    effort?: string | null;
    extendedContext?: boolean | null;
    endpoint?: string | null;
    promptId?: string | null;
    promptVariables?: unknown | null;
    serverPromptModel?: string | null;
    reportId?: string | null;
  };
  "stop_report": {
    reportId: string;
  };
  "system_audio_support": {};
  "start_system_audio_capture": {
    output?: string | null;
  };
  "stop_system_audio_capture": {};
  "microphone_support": {};
  "list_microphones": {};
  "start_microphone_capture": {
    source?: string | null;
  };
  "stop_microphone_capture": {};
  "microphone_level": {};
  "apply_call_detection_settings": {
    offerOnCall: boolean;
    anyApplication: boolean;
    ignored: string[];
  };
  "answer_call_offer": {
    app: string;
    answer: CallOfferAnswer;
  };
  "set_call_recording": {
    recording: boolean;
  };
  "apply_live_transcription_settings": {
    enabled?: boolean | null;
  };
  "start_live_transcription": {
    path: string;
    track: string;
    startedAtEpochMs: number;
    provider: string;
    model: string;
    apiKey: string;
    endpoint?: string | null;
    language?: string | null;
  };
  "resume_live_transcription": {
    provider: string;
    model: string;
    apiKey: string;
    endpoint?: string | null;
    language?: string | null;
  };
  "finish_live_transcription": {
    path: string;
  };
  "finish_live_meeting_transcription": {
    micPath: string;
    systemPath: string;
    sysLeadMs: number;
  };
  "cloud_status": {};
  "cloud_ensure_registered": {};
  "cloud_get_credential": {};
  "cloud_install_id": {};
  "cloud_create_topup": {
    pack: number;
  };
  "cloud_open_portal": {};
  "apply_model_settings": {
    transcriptionBaseUrl?: string | null;
    transcriptionModel?: string | null;
    summaryBaseUrl?: string | null;
    summaryModel?: string | null;
  };
  "store_model_key": {
    group: ModelGroup;
    key?: string | null;
  };
  "test_model_server": {
    group: ModelGroup;
    baseUrl: string;
    model?: string | null;
  };
}

/** What each command answers on success. */
export interface CommandResults {
  "list_history": HistoryEntry[];
  "save_history_entry": null;
  "delete_history_entry": null;
  "list_history_page": SessionPage;
  "search_history": SearchPage;
  "get_history_entry": HistoryEntry;
  "read_text_file": string;
  "write_text_file": null;
  "load_app_config": string | null;
  "save_app_config": null;
  "save_temp_audio": string;
  "delete_temp_audio": null;
  "copy_audio_to": string;
  "start_streamed_recording": StartedCapture;
  "append_streamed_recording": null;
  "finish_streamed_recording": FinishedStreamedRecording;
  "find_recoverable_recording": RecoverableRecording | null;
  "release_recoverable_recording": null;
  "mix_meeting_audio": string;
  "split_meeting_audio": SplitTracks;
  "transcribe_audio": Transcript;
  "generate_report": StreamedReport;
  "stop_report": boolean;
  "system_audio_support": CaptureSupport;
  "start_system_audio_capture": StartedCapture;
  "stop_system_audio_capture": SystemAudioStop;
  "microphone_support": CaptureSupport;
  "list_microphones": MicrophoneSource[];
  "start_microphone_capture": MicrophoneStart;
  "stop_microphone_capture": MicrophoneStop;
  "microphone_level": MicrophoneLevel;
  "apply_call_detection_settings": CallDetectionStatus;
  "answer_call_offer": null;
  "set_call_recording": null;
  "apply_live_transcription_settings": boolean;
  "start_live_transcription": boolean;
  "resume_live_transcription": null;
  "finish_live_transcription": Transcript;
  "finish_live_meeting_transcription": LiveMeetingTranscripts;
  "cloud_status": MeResponse;
  "cloud_ensure_registered": MeResponse;
  "cloud_get_credential": CloudCredential | null;
  "cloud_install_id": string | null;
  "cloud_create_topup": CheckoutResponse;
  "cloud_open_portal": PortalResponse;
  "apply_model_settings": boolean;
  "store_model_key": null;
  "test_model_server": ModelCheck;
}

/** The argument object of each of the window's services. */
export interface ServiceArgsByName {
  "open_dialog": {
    title?: string | null;
    filters?: FileFilter[] | null;
    multiple?: boolean | null;
  };
  "save_dialog": {
    title?: string | null;
    defaultPath?: string | null;
    filters?: FileFilter[] | null;
  };
  "ask": {
    message: string;
    title?: string | null;
    severity?: AskSeverity | null;
  };
  "open_url": {
    url: string;
  };
  "app_version": {};
  "app_data_dir": {};
  "show_call_notification": {
    title: string;
    body?: string | null;
    buttons: NotificationButton[];
  };
  "withdraw_call_notification": {};
}

/** What each of the window's services answers on success. */
export interface ServiceResults {
  "open_dialog": string | null;
  "save_dialog": SaveChoice | null;
  "ask": boolean;
  "open_url": null;
  "app_version": string;
  "app_data_dir": string;
  "show_call_notification": null;
  "withdraw_call_notification": null;
}

/** The events the core pushes, with their payloads. */
export interface EventPayloads {
  "transcription-progress": TranscriptionProgress;
  "cloud-ready": null;
  "cloud-error": string;
  "microphone-ended": CaptureEndedEarly;
  "microphone-switched": MicrophoneSwitch;
  "report-text": ReportText;
  "call-offer": CallOffer;
  "live-transcript-segment": LiveSegmentUpdate;
  "live-transcription-paused": LiveTranscriptionPause;
}

export type CommandName = keyof CommandResults;
export type CommandArgs<K extends CommandName> = CommandArgsByName[K];
export type CommandResult<K extends CommandName> = CommandResults[K];
export type ServiceName = keyof ServiceResults;
export type ServiceArgs<K extends ServiceName> = ServiceArgsByName[K];
export type ServiceResult<K extends ServiceName> = ServiceResults[K];
export type EventName = keyof EventPayloads;
