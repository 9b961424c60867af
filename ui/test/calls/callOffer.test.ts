import { describe, expect, it } from "vitest";
import { notificationOf, offerFace, RECORD_MEETING, RECORDING_WAITS, SAVE_THEN_RECORD, withIgnored, type ShownOffer } from "../../src/calls/callOffer";
import type { CapturePhase } from "../../src/capture/capturePhase";
import { TRANSCRIBING_TOOLTIP } from "../../src/capture/panelTexts";

const zoom: ShownOffer = { kind: "offer", app: "zoom", name: "Zoom", output: null, outputLabel: null };
const onHeadset: ShownOffer = { ...zoom, output: "alsa_output.usb-headset", outputLabel: "USB Headset" };
const HEADSET_TEXT = "Zoom plays on USB Headset, so the recording takes the other side from there.";

describe("the call offer's face", () => {
  const cases: Array<{ name: string; offer?: ShownOffer; phase: CapturePhase; transcribing?: boolean; unsupported?: string; face: Partial<ReturnType<typeof offerFace>> }> = [
    {
      name: "a call that plays to another output than the default: the output is named",
      offer: onHeadset,
      phase: { name: "idle" },
      face: { detail: HEADSET_TEXT, recordLabel: RECORD_MEETING, recordRefusal: null },
    },
    {
      name: "a recording waits and the call plays to another output: both are said",
      offer: onHeadset,
      phase: { name: "ready", path: "/tmp/a.wav", meetingRecording: false },
      face: { detail: `${RECORDING_WAITS} ${HEADSET_TEXT}`, recordLabel: SAVE_THEN_RECORD },
    },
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
      const face = offerFace(c.offer ?? zoom, c.phase, c.transcribing ?? false, c.unsupported ?? null);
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

describe("the call offer on the desktop", () => {
  const idle: CapturePhase = { name: "idle" };
  const cases: Array<{ name: string; offer: ShownOffer; phase: CapturePhase; transcribing?: boolean; body: string | null; buttons: string[] }> = [
    { name: "the banner's two buttons", offer: zoom, phase: idle, body: null, buttons: ["record: Record meeting", "ignore: Not this app"] },
    {
      name: "a waiting recording: the text says so and the button what it does first",
      offer: zoom,
      phase: { name: "ready", path: "/tmp/a.wav", meetingRecording: false },
      body: RECORDING_WAITS,
      buttons: [`record: ${SAVE_THEN_RECORD}`, "ignore: Not this app"],
    },
    {
      name: "a refused recording: no button that would do nothing, and the reason instead",
      offer: zoom,
      phase: idle,
      transcribing: true,
      body: TRANSCRIBING_TOOLTIP,
      buttons: ["ignore: Not this app"],
    },
    {
      name: "the end of the call",
      offer: { ...zoom, kind: "ended" },
      phase: { name: "recording", meeting: true },
      body: null,
      buttons: ["stop: Stop recording", "keep: Keep recording"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const notification = notificationOf(c.offer, offerFace(c.offer, c.phase, c.transcribing ?? false, null));
      expect(notification.body).toBe(c.body);
      expect(notification.buttons.map((button) => `${button.action}: ${button.label}`)).toEqual(c.buttons);
      // Only buttons that lead into the window bring it to the front.
      expect(notification.buttons.filter((button) => button.opensWindow).map((button) => button.action)).toEqual(
        c.buttons.map((button) => button.split(":")[0]).filter((action) => action === "record" || action === "stop"),
      );
    });
  }
});

