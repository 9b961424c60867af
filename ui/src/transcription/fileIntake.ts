// The way files reach transcription besides recordings: "Upload", a drop on the window, and the
// voice-count question that both end in.
import { errorText } from "../shared/errorText";
import { createStore, type ReadableStore } from "../shared/store";
import { SUPPORTED_AUDIO_EXTENSIONS, firstAudioFile } from "./audioFiles";
import { ALREADY_TRANSCRIBING, type TranscriptionModel } from "./requests";

export interface IntakeState {
  /** A picked or dropped file waiting for the voice-count answer. */
  pendingFile: string | null;
  /** Files are being dragged over the window. */
  dragging: boolean;
}

export interface DragEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
}

export interface IntakeDeps {
  transcriber: {
    readonly transcribing: boolean;
    transcribeFile(path: string, origin: "upload", model: TranscriptionModel): Promise<unknown>;
  };
  /** The microphone recorder or a meeting runs. */
  capturing(): boolean;
  hasCredential(): boolean;
  /** The system open dialog for one file; null when cancelled. */
  openDialog(filter: { name: string; extensions: string[] }): Promise<string | null>;
  notifyError(text: string): void;
}

export class FileIntake {
  readonly #store = createStore<IntakeState>({ pendingFile: null, dragging: false });

  constructor(private readonly deps: IntakeDeps) {}

  get state(): IntakeState {
    return this.#store.get();
  }

  /** The state as a store, for the components. */
  get store(): ReadableStore<IntakeState> {
    return this.#store;
  }

  /** "Upload": the chosen file waits for the voice count. */
  async upload(): Promise<void> {
    try {
      const path = await this.deps.openDialog({ name: "Audio", extensions: [...SUPPORTED_AUDIO_EXTENSIONS] });
      if (path !== null) this.#set({ pendingFile: path });
    } catch (error) {
      this.deps.notifyError(errorText(error) || "Upload failed");
    }
  }

  /** One of the window's drag-and-drop events; dropping works only once the cloud credential exists. */
  dragEvent(event: DragEvent): void {
    if (!this.deps.hasCredential()) return;
    if (event.type === "enter" || event.type === "over") {
      if (!this.state.dragging) this.#set({ dragging: true });
      return;
    }
    this.#set({ dragging: false });
    if (event.type === "drop") this.#dropped(event.paths);
  }

  /** The voice-count answer: one voice, or several (transcribed with speakers told apart). */
  async answer(multipleVoices: boolean): Promise<void> {
    const path = this.state.pendingFile;
    if (path === null) return;
    this.#set({ pendingFile: null });
    await this.deps.transcriber.transcribeFile(path, "upload", multipleVoices ? "transcribing_diarization" : "transcribing");
  }

  /** "Cancel" or the close button of the voice-count dialog. */
  cancel(): void {
    this.#set({ pendingFile: null });
  }

  /** Why a file may not be taken in now; null when it may. */
  refusal(): string | null {
    if (this.deps.transcriber.transcribing) return ALREADY_TRANSCRIBING;
    if (this.deps.capturing()) return "Stop the current recording first";
    return null;
  }

  #dropped(paths: string[]): void {
    const path = firstAudioFile(paths);
    if (path === null) return;
    const refusal = this.refusal();
    if (refusal !== null) return this.deps.notifyError(refusal);
    this.#set({ pendingFile: path });
  }

  #set(change: Partial<IntakeState>): void {
    this.#store.update((state) => ({ ...state, ...change }));
  }
}
