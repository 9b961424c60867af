import { describe, expect, it } from "vitest";
import type { CaptureController } from "../../src/capture/captureController";
import { CAPTURE_ACTIONS, type CaptureAction, type PhaseName, refusalOf } from "../../src/capture/capturePhase";
import { CORE_MIC_FILE, harness, meeting, MIC_FILE, MIXED_FILE, RECOVERED, settle, SYSTEM_FILE } from "./captureHarness";

type Harness = ReturnType<typeof harness>;

// An answer of the stand-in core that waits until released, so that the panel stays in a phase.
function held(value: unknown) {
  let release: () => void = () => {};
  const answer = () => new Promise((resolve) => (release = () => resolve(value)));
  return { answer, release: () => release() };
}

// Each phase, reached as the user reaches it; `release` lets the step under way finish.
const reach: Record<PhaseName, () => Promise<{ h: Harness; release(): void }>> = {
  idle: async () => {
    const h = harness({});
    await h.panel.loadSupport();
    return { h, release: () => {} };
  },
  starting: async () => {
    const start = held({ path: CORE_MIC_FILE, startedAtEpochMs: 1, source: "s", warning: null });
    const h = harness({ microphone: "core", answers: { start_microphone_capture: start.answer } });
    await h.panel.loadSupport();
    void h.panel.record();
    return { h, release: start.release };
  },
  recording: async () => {
    const h = harness({});
    await h.panel.loadSupport();
    await h.panel.record();
    return { h, release: () => {} };
  },
  stopping: async () => {
    const save = held(MIC_FILE);
    const h = harness({ answers: { save_temp_audio: save.answer } });
    await h.panel.loadSupport();
    await h.panel.record();
    void h.panel.stop();
    return { h, release: save.release };
  },
  merging: async () => {
    const mix = held(MIXED_FILE);
    const h = harness({ answers: { mix_meeting_audio: mix.answer } });
    await meeting(h);
    void h.panel.stop();
    return { h, release: mix.release };
  },
  mixing: async () => {
    const mix = held(MIXED_FILE);
    const h = harness({ answers: { mix_meeting_audio: mix.answer } });
    await h.panel.loadSupport();
    void h.panel.recover({ ...RECOVERED, path: CORE_MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: 40 });
    return { h, release: mix.release };
  },
  ready: async () => {
    const h = harness({});
    await h.panel.loadSupport();
    await h.panel.record();
    await h.panel.stop();
    return { h, release: () => {} };
  },
};

const press: Record<CaptureAction, (panel: CaptureController) => unknown> = {
  record: (panel) => panel.record(),
  recordMeeting: (panel) => panel.recordMeeting(),
  stop: (panel) => panel.stop(),
  stopAndTranscribe: (panel) => panel.stopAndTranscribe(),
  transcribe: (panel) => panel.transcribe(),
  saveCopy: (panel) => panel.saveCopy(),
  discard: (panel) => panel.discard(),
  recover: (panel) => panel.recover({ ...RECOVERED, path: "/tmp/taliro_companion_old.webm" }),
  discardRecovered: (panel) => panel.discardRecovered(),
};

// Every press in every phase, with and without a transcription running: a refused press says what
// the table says, touches no file (no call reaches the core, so nothing is deleted or released)
// and leaves the recording to finish; an allowed one acts.
describe("every capture action in every phase", () => {
  for (const phase of Object.keys(reach) as PhaseName[]) {
    for (const transcribing of [false, true]) {
      for (const action of Object.keys(CAPTURE_ACTIONS) as CaptureAction[]) {
        it(`${action} while ${phase}${transcribing ? ", transcribing" : ""}`, async () => {
          const { h, release } = await reach[phase]();
          await settle();
          const before = h.panel.state;
          expect(before.phase.name).toBe(phase);
          h.transcriber.transcribing = transcribing;
          const [calls, lines] = [h.calls.length, h.log.length];
          const refusal = refusalOf(action, before.phase, transcribing);
          void press[action](h.panel);
          await settle();
          const called = h.calls.slice(calls).map(([name]) => name);
          const said = h.log.slice(lines);
          if (refusal === null) {
            expect(called.length > 0 || said.length > 0 || h.panel.state.phase !== before.phase).toBe(true);
            // Whatever it did, the panel moved only as the table lets a phase move.
            expect(said.filter((line) => line.startsWith("log: The capture panel moved"))).toEqual([]);
            return;
          }
          expect(called).toEqual([]);
          expect(said).toEqual(refusal.told ? [`error: ${refusal.text}`] : []);
          expect(h.panel.state).toEqual(before);
          release();
          await settle();
          if (phase !== "idle") expect(h.panel.state.recordingPath ?? h.panel.state.recording).toBeTruthy();
        });
      }
    }
  }
});
