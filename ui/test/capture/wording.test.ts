import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "../../src/capture/base64";
import { silentOtherSideWarning, systemLeadMs } from "../../src/capture/meetingAudio";
import {
  MICROPHONE_DENIED,
  MICROPHONE_MISSING,
  chooseRecordingFormat,
  formatElapsed,
  microphoneStartErrorText,
} from "../../src/capture/recorderFormat";
import { levelTracePoints, meetingTooltip, readyLine } from "../../src/capture/panelTexts";
import { recoverySentence, recoverySize, recoveryTranscribed, recoveryWhen } from "../../src/capture/recoveryWording";

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);
const MINUTE = 60_000;

const RECORDING = {
  path: "/tmp/x.webm",
  sizeBytes: 1,
  modifiedEpochMs: NOW,
  durationSeconds: null,
  meeting: false,
  systemPath: null,
  sysLeadMs: null,
  transcribedSeconds: null,
  textSoFar: [],
};

describe("recovery banner wording", () => {
  const when: Array<[string, number | null, string]> = [
    ["no time", null, "earlier"],
    ["time 0", 0, "earlier"],
    ["30 seconds ago", NOW - 30_000, "just now"],
    ["a moment in the future", NOW + 30_000, "just now"],
    ["1 minute ago", NOW - MINUTE, "just now"],
    ["2 minutes ago", NOW - 2 * MINUTE, "2 minutes ago"],
    ["5 minutes ago", NOW - 5 * MINUTE, "5 minutes ago"],
    ["59 minutes ago", NOW - 59 * MINUTE, "59 minutes ago"],
    ["60 minutes ago", NOW - 60 * MINUTE, "an hour ago"],
    ["90 minutes ago (1.5 rounds up)", NOW - 90 * MINUTE, "2 hours ago"],
    ["23 hours ago", NOW - 23 * 60 * MINUTE, "23 hours ago"],
    ["30 hours ago", NOW - 30 * 60 * MINUTE, "yesterday"],
    ["36 hours ago", NOW - 36 * 60 * MINUTE, "2 days ago"],
    ["72 hours ago", NOW - 72 * 60 * MINUTE, "3 days ago"],
  ];
  for (const [name, modified, expected] of when) it(`when: ${name}`, () => expect(recoveryWhen(modified, NOW)).toBe(expected));

  const size: Array<[string, number | null, number, string]> = [
    ["150 s", 150, 0, "2½-minute"],
    ["89 s", 89, 0, "1-minute"],
    ["45 s", 45, 0, "45-second"],
    ["60 s", 60, 0, "1-minute"],
    ["119.6 s (rounded seconds)", 119.6, 0, "1½-minute"],
    ["no duration: megabytes", null, 12_345_678, "12.3 MB"],
    ["a duration of 0: megabytes", 0, 500_000, "0.5 MB"],
  ];
  for (const [name, duration, bytes, expected] of size) it(`size: ${name}`, () => expect(recoverySize(duration, bytes)).toBe(expected));

  const transcribed: Array<[string, number | null, number | null, string | null]> = [
    ["minutes, the part transcribed rounded down", 12.9 * 60, 47.2 * 60, "12 of 47 minutes transcribed"],
    ["all of a long recording", 47.2 * 60, 47.2 * 60, "47 of 47 minutes transcribed"],
    ["under two minutes: seconds", 30.5, 95.4, "30 of 95 seconds transcribed"],
    ["never more than the whole", 95.4, 95.4, "95 of 95 seconds transcribed"],
    ["nothing transcribed", 0, 150, null],
    ["no text so far", null, 150, null],
    ["a length that cannot be measured", 30, null, null],
  ];
  for (const [name, done, duration, expected] of transcribed)
    it(`transcribed: ${name}`, () => expect(recoveryTranscribed({ ...RECORDING, transcribedSeconds: done, durationSeconds: duration })).toBe(expected));

  it("the sentence", () => {
    const recording = { ...RECORDING, modifiedEpochMs: NOW - 90 * MINUTE, durationSeconds: 150 };
    const { before, size, after } = recoverySentence(recording, NOW);
    expect(size).toBe("2½-minute");
    expect(before + size + after).toBe("The app closed unexpectedly 2 hours ago. Your 2½-minute recording was kept safe.");
  });
});

describe("microphone recorder details", () => {
  const formats: Array<[string, string[], string | null, string]> = [
    ["WebM with Opus first", ["audio/webm;codecs=opus", "audio/mp4"], "audio/webm;codecs=opus", "webm"],
    ["Ogg before MP4", ["audio/ogg;codecs=opus", "audio/mp4"], "audio/ogg;codecs=opus", "ogg"],
    ["only MP4 (WebKitGTK)", ["audio/mp4"], "audio/mp4", "m4a"],
    ["nothing: the recorder chooses", [], null, "webm"],
  ];
  for (const [name, supported, mimeType, extension] of formats) {
    it(`format: ${name}`, () => expect(chooseRecordingFormat((type) => supported.includes(type))).toEqual({ mimeType, extension }));
  }

  const startErrors: Array<[string, unknown, string]> = [
    ["a refused permission", new DOMException("The request is not allowed", "NotAllowedError"), MICROPHONE_DENIED],
    ["a permission text", "Permission denied by system", MICROPHONE_DENIED],
    ["no device", new DOMException("Requested device not found", "NotFoundError"), MICROPHONE_MISSING],
    ["no device, as WebKitGTK says it", { name: "OverconstrainedError", message: "Invalid constraint" }, MICROPHONE_MISSING],
    ["no input text", new Error("There is no audio input"), MICROPHONE_MISSING],
    ["the core's own words", { type: "TranscriptionError", message: "No microphone was found." }, MICROPHONE_MISSING],
    ["anything else by its message", new Error("Device busy"), "Device busy"],
    ["no words at all", {}, "Failed to access microphone"],
  ];
  for (const [name, error, expected] of startErrors) it(`start error: ${name}`, () => expect(microphoneStartErrorText(error)).toBe(expected));

  it("elapsed time as m:ss", () => {
    expect([0, 9, 75, 600, 3601].map(formatElapsed)).toEqual(["0:00", "0:09", "1:15", "10:00", "60:01"]);
  });

  it("base64 of any length matches the reference encoder", () => {
    for (const length of [0, 1, 2, 3, 4, 24_575, 24_576, 24_577, 100_003]) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 7919 + 13) & 0xff);
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    }
  });
});

describe("meeting track details", () => {
  const leads: Array<[string, number, number, number]> = [
    ["microphone 1,200 ms after the system track", 1_000_001_200, 1_000_000_000, 1200],
    ["microphone 250 ms before it", 1_000_000_000, 1_000_000_250, -250],
    ["together", 5, 5, 0],
  ];
  for (const [name, mic, system, expected] of leads) it(`sysLeadMs: ${name}`, () => expect(systemLeadMs(mic, system)).toBe(expected));

  it("the silent-side warning names the platform's fix", () => {
    expect(silentOtherSideWarning("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)")).toMatch(/System Audio Recording/);
    expect(silentOtherSideWarning("Mozilla/5.0 (X11; Linux x86_64)")).toMatch(/default output device \(Windows/);
  });
});

describe("panel texts", () => {
  it("the ready line and the meeting tooltip", () => {
    expect(readyLine(125)).toBe("Recording ready (2:05)");
    expect(meetingTooltip(true, { supported: false, reason: "no" })).toBe("Transcribing… please wait");
    expect(meetingTooltip(false, { supported: false, reason: "Meeting recording needs macOS 14.4 or newer (this Mac runs 13.1)." })).toMatch(
      /^Meeting recording needs/,
    );
    expect(meetingTooltip(false, { supported: true, reason: null })).toBe("Record audio from this meeting");
    expect(meetingTooltip(false, null)).toBe("Record audio from this meeting");
  });

  it("the level trace spans the box, silence in the middle, clipped at full scale", () => {
    expect(levelTracePoints([0, 1, -1, 2, 0])).toBe("0.00,8.00 15.00,0.00 30.00,16.00 45.00,0.00 60.00,8.00");
    expect(levelTracePoints([])).toBe("");
  });
});
