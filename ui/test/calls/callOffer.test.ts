import { describe, expect, it } from "vitest";
import { offerFace, RECORD_MEETING, RECORDING_WAITS, SAVE_THEN_RECORD, withIgnored, type ShownOffer } from "../../src/calls/callOffer";
import type { CapturePhase } from "../../src/capture/capturePhase";
import { TRANSCRIBING_TOOLTIP } from "../../src/capture/panelTexts";

const zoom: ShownOffer = { kind: "offer", app: "zoom", name: "Zoom", output: null };

describe("the call offer's face", () => {
  const cases: Array<{ name: string; phase: CapturePhase; transcribing?: boolean; unsupported?: string; face: Partial<ReturnType<typeof offerFace>> }> = [
    { name: "nothing recorded", phase: { name: "idle" }, face: { detail: null, recordLabel: RECORD_MEETING, recordStep: "record", recordRefusal: null } },
    {
      name: "a recording waits: it is saved first, never replaced",
      phase: { name: "ready", path: "/tmp/a.wav", meetingRecording: false },
      face: { detail: RECORDING_WAITS, recordLabel: SAVE_THEN_RECORD, recordStep: "saveFirst", recordRefusal: null },
    },
    {
      name: "a transcription runs: the press is refused with the reason on show",
      phase: { name: "idle" },
      transcribing: true,
      face: { detail: TRANSCRIBING_TOOLTIP, recordStep: "record", recordRefusal: TRANSCRIBING_TOOLTIP },
    },
    {
      name: "meetings cannot be recorded here",
      phase: { name: "idle" },
      unsupported: "No default audio output device found.",
      face: { detail: "No default audio output device found.", recordRefusal: "No default audio output device found." },
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const face = offerFace(zoom, c.phase, c.transcribing ?? false, c.unsupported ?? null);
      expect(face).toMatchObject({ title: "Zoom is using your microphone", ...c.face });
    });
  }

  it("asks to stop once the call a recording follows has ended", () => {
    expect(offerFace({ ...zoom, kind: "ended" }, { name: "recording", meeting: true }, false, null).title).toBe(
      "The call in Zoom seems to have ended — Stop recording?",
    );
  });

  it("adds an application to the ignore list once", () => {
    expect(withIgnored(["slack"], "zoom")).toEqual(["slack", "zoom"]);
    expect(withIgnored(["slack", "zoom"], "zoom")).toEqual(["slack", "zoom"]);
  });
});
