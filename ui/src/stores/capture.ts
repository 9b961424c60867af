// What the capture panel starts from: the recording offered for recovery, found once at start.
import type { RecoverableRecording } from "../core/commands";
import { createStore } from "./store";

export const recoveredRecording = createStore<RecoverableRecording | null>(null);
