import { describe, expect, it } from "vitest";
import { type CaptureController, RECORDING_KEPT, STOPPED_UNTRANSCRIBED } from "../../src/capture/captureController";
import { MICROPHONE_DENIED } from "../../src/capture/recorderFormat";
import { CORE_MIC_FILE, fail, harness, meeting, MIC_FILE, MIXED_FILE, RECOVERED, settle, SYSTEM_FILE } from "./captureHarness";

describe("plain recording", () => {
  it("records, counts whole seconds, saves as base64 and is ready", async () => {
    const h = harness({});
    await h.panel.record();
    h.advance(2500);
    expect(h.panel.state).toMatchObject({ recording: true, elapsedSeconds: 2 });
    await h.panel.stop();
    expect(h.args("save_temp_audio")).toEqual([{ audioBase64: "AQID", extension: "m4a" }]);
    expect(h.panel.state).toMatchObject({ recording: false, recordingPath: MIC_FILE, elapsedSeconds: 2, meetingRecording: false });
    expect(h.log).not.toContain(`transcribe mic ${MIC_FILE}`);
  });

  it("Stop & Transcribe transcribes the saved recording once", async () => {
    const h = harness({});
    await h.panel.record();
    await h.panel.stopAndTranscribe();
    expect(h.log.filter((line) => line.startsWith("transcribe"))).toEqual([`transcribe mic ${MIC_FILE}`]);
    expect(h.panel.state.pendingAction).toBeNull();
  });

  it("Stop & Transcribe whose save fails, then a new recording and Stop, starts no transcription", async () => {
    let saves = 0;
    const h = harness({ answers: { save_temp_audio: () => (++saves === 1 ? fail("Failed to write temp audio file: disk full") : MIC_FILE) } });
    await h.panel.record();
    await h.panel.stopAndTranscribe();
    expect(h.panel.state).toMatchObject({ recording: false, recordingPath: null, recorderError: "Failed to write temp audio file: disk full" });
    expect(h.log).toContain("error: Failed to write temp audio file: disk full");
    await h.panel.record();
    await h.panel.stop();
    expect(h.panel.state.recordingPath).toBe(MIC_FILE);
    expect(h.log.some((line) => line.startsWith("transcribe"))).toBe(false);
  });

  const startFailures: Array<[string, unknown, string]> = [
    ["refused access", new DOMException("not allowed", "NotAllowedError"), MICROPHONE_DENIED],
    ["another failure", new Error("Could not start audio source"), "Could not start audio source"],
  ];
  for (const [name, error, text] of startFailures) {
    it(`a microphone that cannot start: ${name}`, async () => {
      const h = harness({ startFails: error });
      await h.panel.record();
      expect(h.panel.state).toMatchObject({ recording: false, recorderError: text });
      expect(h.log).toEqual([`error: ${text}`]);
    });
  }

  it("an empty recording is an error, never a saved file", async () => {
    const h = harness({ stopFails: new Error("The recording is empty — check the microphone.") });
    await h.panel.record();
    await h.panel.stopAndTranscribe();
    expect(h.calls).toEqual([]);
    expect(h.panel.state).toMatchObject({ recordingPath: null, recorderError: "The recording is empty — check the microphone." });
  });

  it("a microphone that breaks down mid-recording is stopped, and what it recorded is the ready recording", async () => {
    const h = harness({});
    await h.panel.record();
    h.advance(4000);
    h.breakMicrophone(new Error("The microphone stopped delivering audio."));
    await settle();
    const notice = `The microphone stopped delivering audio. ${RECORDING_KEPT}`;
    expect(h.log).toEqual(["mic start", `error: ${notice}`, "mic stop", "save_temp_audio"]);
    expect(h.panel.state).toMatchObject({ recording: false, stopping: false, recordingPath: MIC_FILE, elapsedSeconds: 4, recorderError: notice });
  });
});

describe("meeting sequence", () => {
  it("captures, mixes with the measured lead and transcribes the mix as a meeting", async () => {
    const h = harness({});
    await meeting(h);
    expect(h.panel.state.meetingActive).toBe(true);
    h.advance(1200); // the microphone started at the same instant as the system capture here
    await h.panel.stopAndTranscribe();
    expect(h.log).toEqual([
      "system_audio_support",
      "start_system_audio_capture",
      "mic start",
      "mic stop",
      "save_temp_audio",
      "stop_system_audio_capture",
      "mix_meeting_audio",
      `transcribe meeting ${MIXED_FILE}`,
    ]);
    expect(h.args("mix_meeting_audio")).toEqual([{ micPath: MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: 0 }]);
    expect(h.panel.state).toMatchObject({ meetingActive: false, meetingRecording: true, recordingPath: MIXED_FILE, pendingAction: null });
  });

  it.each([
    { what: "Stop & Transcribe takes the transcript from the tracks, and their mix waits for it", stop: "stopAndTranscribe", transcribed: true },
    { what: "Stop mixes them and transcribes nothing", stop: "stop", transcribed: false },
  ] as const)("a meeting transcribed while recorded: $what", async ({ stop, transcribed }) => {
    const h = harness({
      liveMeeting: true,
      holdTranscription: true,
      answers: { stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000 - 700, peak: 1 } },
    });
    await meeting(h);
    expect(h.systemTracks).toEqual([{ path: SYSTEM_FILE, startedAtEpochMs: 1_000_000 }]);
    const stopped = h.panel[stop]();
    await settle();
    const live = `transcribe live meeting ${MIC_FILE} ${SYSTEM_FILE} 700`;
    if (transcribed) {
      expect(h.log.at(-1)).toBe(live);
      expect(h.log).not.toContain("mix_meeting_audio");
      h.finishTranscription();
    }
    await stopped;
    expect(h.log.slice(h.log.indexOf("stop_system_audio_capture"))).toEqual([
      "stop_system_audio_capture",
      ...(transcribed ? [live] : []),
      "mix_meeting_audio",
    ]);
    expect(h.panel.state).toMatchObject({ meetingRecording: true, recordingPath: MIXED_FILE });

    // After a failure, sending again sends the mix, which is the recording now, as after any stop.
    if (transcribed) {
      void h.transcriber.again();
      await settle();
      expect(h.log.at(-1)).toBe(`transcribe meeting ${MIXED_FILE}`);
      h.finishTranscription();
    }
  });

  it("records the other side from the output named, as for a call that plays there", async () => {
    const h = harness({});
    await h.panel.loadSupport();
    await h.panel.recordMeeting("alsa_output.usb-headset");
    expect(h.args("start_system_audio_capture")).toEqual([{ output: "alsa_output.usb-headset" }]);
    expect(h.panel.state.meetingActive).toBe(true);
  });

  it("a microphone that started 1,200 ms after the system track gives sysLeadMs 1200", async () => {
    const h = harness({ answers: { stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000 - 1200, peak: 1 } } });
    await meeting(h);
    await h.panel.stop();
    expect(h.args("mix_meeting_audio")[0]).toMatchObject({ sysLeadMs: 1200 });
    expect(h.log.some((line) => line.startsWith("transcribe"))).toBe(false);
  });

  const peaks: Array<[string, number, number]> = [
    ["a silent other side is warned about and still mixed", 0.004, 1],
    ["a faint other side at the silence mark is mixed without a warning", 0.005, 0],
  ];
  for (const [name, peak, warnings] of peaks) {
    it(name, async () => {
      const h = harness({ answers: { stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000, peak } } });
      await meeting(h);
      await h.panel.stop();
      expect(h.log.filter((line) => line.startsWith("warning"))).toHaveLength(warnings);
      expect(h.panel.state).toMatchObject({ recordingPath: MIXED_FILE, meetingRecording: true });
    });
  }

  it("a system track that ended before the stop is mixed, and the notice says when the other side stopped", async () => {
    const message = 'The output device "Speakers" was disconnected, so what it plays is no longer recorded.';
    const endedEarly = { message, recordedMs: 1500 };
    const h = harness({ answers: { stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000, peak: 0, endedEarly } } });
    await meeting(h);
    await h.panel.stop();
    expect(h.log.filter((line) => line.startsWith("warning"))).toEqual([
      `warning: ${message} The other side of the meeting up to that moment is in the recording.`,
    ]);
    expect(h.panel.state).toMatchObject({ recordingPath: MIXED_FILE, meetingRecording: true });
  });

  it("a lost system track keeps the microphone recording and transcribes it alone", async () => {
    const h = harness({ answers: { stop_system_audio_capture: fail("System-audio capture did not shut down cleanly.") } });
    await meeting(h);
    await h.panel.stopAndTranscribe();
    expect(h.log).toContain(
      "error: The system-audio track was lost (System-audio capture did not shut down cleanly.). Kept your microphone recording.",
    );
    expect(h.log).not.toContain("mix_meeting_audio");
    expect(h.log).toContain(`transcribe mic ${MIC_FILE}`);
    expect(h.panel.state).toMatchObject({ meetingActive: false, meetingRecording: false, recordingPath: MIC_FILE });
  });

  it("a failed mix keeps the system file, says where, and leaves the microphone recording ready", async () => {
    const h = harness({ answers: { mix_meeting_audio: fail("Failed to merge meeting audio: bad input") } });
    await meeting(h);
    await h.panel.stopAndTranscribe();
    expect(h.log).toContain(
      "error: Could not merge the meeting tracks (Failed to merge meeting audio: bad input). Your own microphone audio was kept, " +
        `and the other side's audio is kept at ${SYSTEM_FILE}.`,
    );
    expect(h.args("delete_temp_audio")).toEqual([]);
    expect(h.log).toContain(`transcribe mic ${MIC_FILE}`);
    expect(h.panel.state).toMatchObject({ meetingActive: false, meetingRecording: false, recordingPath: MIC_FILE });
  });

  it("a microphone that cannot start stops the system capture and deletes its file", async () => {
    const h = harness({ startFails: new DOMException("denied", "NotAllowedError") });
    await meeting(h);
    await settle();
    expect(h.log).toEqual([
      "system_audio_support",
      "start_system_audio_capture",
      `error: ${MICROPHONE_DENIED}`,
      "stop_system_audio_capture",
      "delete_temp_audio",
    ]);
    expect(h.args("delete_temp_audio")).toEqual([{ path: SYSTEM_FILE }]);
    expect(h.panel.state).toMatchObject({ meetingActive: false, pendingAction: null, recording: false });
  });

  it("a microphone recording that cannot be saved leaves the other side as the recording, untranscribed", async () => {
    const h = harness({ answers: { save_temp_audio: fail("Failed to write temp audio file: disk full") } });
    await meeting(h);
    await h.panel.stopAndTranscribe();
    await settle();
    expect(h.log.slice(-2)).toEqual([
      "stop_system_audio_capture",
      "error: Your microphone recording could not be saved (Failed to write temp audio file: disk full). " +
        "The other side of the meeting was kept as the recording.",
    ]);
    expect(h.args("delete_temp_audio")).toEqual([]);
    expect(h.log).not.toContain("mix_meeting_audio");
    expect(h.log.some((line) => line.startsWith("transcribe"))).toBe(false);
    expect(h.panel.state).toMatchObject({ meetingActive: false, stopping: false, pendingAction: null, recordingPath: SYSTEM_FILE, meetingRecording: false });
  });

  // Both halves of the stop fail, so neither answers a path: what is on disk of either track is
  // found as the recovery banner finds it, and becomes the recording at once.
  const BOTH_FAILED =
    "error: Your microphone recording could not be saved (Failed to write temp audio file: disk full), " +
    "and the system-audio capture could not be stopped (System-audio capture did not shut down cleanly.).";
  const leftOnDisk: Array<[string, unknown, string | null, string[]]> = [
    [
      "both tracks are mixed",
      { ...RECOVERED, path: CORE_MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: 40, modifiedEpochMs: 1_000_900 },
      MIXED_FILE,
      [`${BOTH_FAILED} Both tracks as far as they were written are the recording.`],
    ],
    [
      "the other side alone is the recording",
      { ...RECOVERED, path: SYSTEM_FILE, modifiedEpochMs: 1_000_900 },
      SYSTEM_FILE,
      [`${BOTH_FAILED} Your microphone audio was lost; the other side as far as it was written is the recording.`],
    ],
    [
      "the microphone alone is the recording",
      { ...RECOVERED, path: CORE_MIC_FILE, modifiedEpochMs: 1_000_900 },
      CORE_MIC_FILE,
      [`${BOTH_FAILED} The other side was lost; your microphone as far as it was written is the recording.`],
    ],
    ["nothing is found", null, null, [`${BOTH_FAILED} No track of the meeting was found; whatever was kept is offered at the next start.`]],
    [
      "a recording of an earlier session is left to its banner",
      { ...RECOVERED, path: "/tmp/taliro_companion_old.webm", modifiedEpochMs: 999_000 },
      null,
      [`${BOTH_FAILED} No track of the meeting was found; whatever was kept is offered at the next start.`],
    ],
  ];
  for (const [name, found, recording, notices] of leftOnDisk) {
    it(`when both halves of the stop fail, ${name}`, async () => {
      const h = harness({
        answers: {
          save_temp_audio: fail("Failed to write temp audio file: disk full"),
          stop_system_audio_capture: fail("System-audio capture did not shut down cleanly."),
          find_recoverable_recording: found,
        },
      });
      await meeting(h);
      h.advance(1000);
      await h.panel.stopAndTranscribe();
      expect(h.log.filter((line) => line.startsWith("error"))).toEqual(notices);
      expect(h.args("release_recoverable_recording")).toEqual(recording === null ? [] : [{ delete: false }]);
      expect(h.args("delete_temp_audio")).toEqual([]);
      expect(h.panel.state).toMatchObject({
        meetingActive: false,
        stopping: false,
        merging: false,
        recordingPath: recording,
        meetingRecording: recording === MIXED_FILE,
      });
      expect(h.log.some((line) => line.startsWith("transcribe"))).toBe(false);
    });
  }

  it("a microphone that breaks down during a meeting ends it as Stop would: both sides mixed, nothing deleted", async () => {
    const h = harness({});
    await meeting(h);
    h.breakMicrophone(new Error("The microphone stopped delivering audio."));
    await settle();
    expect(h.log.slice(2)).toEqual([
      "mic start",
      `error: The microphone stopped delivering audio. ${RECORDING_KEPT}`,
      "mic stop",
      "save_temp_audio",
      "stop_system_audio_capture",
      "mix_meeting_audio",
    ]);
    expect(h.args("delete_temp_audio")).toEqual([]);
    expect(h.panel.state).toMatchObject({ meetingActive: false, merging: false, recordingPath: MIXED_FILE, meetingRecording: true });
  });

  const refused: Array<[string, Parameters<typeof harness>[0], boolean, string[]]> = [
    ["support missing", {}, false, []],
    ["unsupported", { answers: { system_audio_support: { supported: false, reason: "no" } } }, true, ["system_audio_support"]],
    ["the credit gate says no", { gate: false }, true, ["system_audio_support"]],
    [
      "the system capture cannot start",
      { answers: { start_system_audio_capture: fail("Could not open system-audio capture") } },
      true,
      ["system_audio_support", "start_system_audio_capture", "error: Could not start system-audio capture: Could not open system-audio capture"],
    ],
  ];
  for (const [name, options, askSupport, log] of refused) {
    it(`is not started when ${name}`, async () => {
      const h = harness(options);
      if (askSupport) await h.panel.loadSupport();
      await h.panel.recordMeeting();
      expect(h.log).toEqual(log);
      expect(h.panel.state).toMatchObject({ meetingActive: false, recording: false });
    });
  }

  it("support that cannot be determined says why", async () => {
    const h = harness({ answers: { system_audio_support: fail("bridge gone") } });
    await h.panel.loadSupport();
    expect(h.panel.state.support).toEqual({ supported: false, reason: "Could not determine system-audio support: bridge gone" });
    expect(h.log).toContain("log: system_audio_support failed:");
  });

  // Every capture action while the meeting's stop runs, pressed at each step of it: none may act.
  const stepsOfTheStop = ["save_temp_audio", "stop_system_audio_capture", "mix_meeting_audio"];
  for (const step of stepsOfTheStop) {
    it(`while ${step} runs, no capture action acts and nothing is lost`, async () => {
      let h: ReturnType<typeof harness>;
      const pressed: Promise<unknown>[] = [];
      const pressEverything = () => {
        pressed.push(h.panel.transcribe(), h.panel.saveCopy(), h.panel.saveAndDiscard(), h.panel.recover({ ...RECOVERED, path: "/tmp/taliro_companion_old.webm" }));
        h.panel.discard();
      };
      const defaults: Record<string, unknown> = {
        save_temp_audio: MIC_FILE,
        stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: 1_000_000, peak: 0.3 },
        mix_meeting_audio: MIXED_FILE,
      };
      h = harness({
        answers: {
          [step]: () => {
            pressEverything();
            return defaults[step];
          },
        },
      });
      await meeting(h);
      await h.panel.stop();
      await Promise.all(pressed);
      expect(h.log.filter((line) => !["system_audio_support", "start_system_audio_capture", "mic start", "mic stop"].includes(line))).toEqual(stepsOfTheStop);
      expect(h.panel.state).toMatchObject({ recordingPath: MIXED_FILE, meetingRecording: true, merging: false, meetingActive: false });
    });
  }
});

describe("ready recording", () => {
  async function ready(options: Parameters<typeof harness>[0] = {}) {
    const h = harness(options);
    await h.panel.record();
    h.advance(3000);
    await h.panel.stop();
    h.log.length = 0;
    h.calls.length = 0;
    return h;
  }

  it("Save Copy suggests a timestamped name with the file's extension and copies", async () => {
    const h = await ready();
    expect(await h.panel.saveCopy()).toBe("saved");
    expect(h.log).toEqual(["save dialog recording_1003000.m4a", "copy_audio_to", "success: Recording saved"]);
    expect(h.args("copy_audio_to")).toEqual([{ sourcePath: MIC_FILE, destPath: "/home/me/copy.m4a" }]);
  });

  const saveAndDiscard: Array<[string, Parameters<typeof harness>[0], string, string | null, string[]]> = [
    ["saved", {}, "saved", null, ["success: Recording saved and discarded"]],
    ["the dialog cancelled", { saveDialog: null }, "cancelled", MIC_FILE, []],
    ["the copy failing", { answers: { copy_audio_to: fail("Failed to copy recording: denied") } }, "failed", MIC_FILE, ["error: Failed to copy recording: denied"]],
  ];
  for (const [name, options, outcome, path, notices] of saveAndDiscard) {
    it(`Save & discard with ${name}`, async () => {
      const h = await ready(options);
      expect(await h.panel.saveAndDiscard()).toBe(outcome);
      expect(h.panel.state.recordingPath).toBe(path);
      expect(h.log.filter((line) => /^(error|success)/.test(line))).toEqual(notices);
      expect(h.args("delete_temp_audio")).toEqual(path === null ? [{ path: MIC_FILE }] : []);
    });
  }

  it("Discard deletes the file, withdraws any offer to transcribe it again and returns to idle", async () => {
    const h = await ready();
    h.panel.discard();
    expect(h.args("delete_temp_audio")).toEqual([{ path: MIC_FILE }]);
    expect(h.log).toContain(`forget ${MIC_FILE}`);
    expect(h.panel.state).toMatchObject({ recordingPath: null, elapsedSeconds: 0, recording: false, recorderError: null });
    expect(h.log).toContain("success: Recording discarded");
  });

  it("without a recording, Transcribe and Save Copy say so", async () => {
    const h = harness({});
    await h.panel.transcribe();
    expect(await h.panel.saveCopy()).toBe("failed");
    expect(h.log).toEqual(["error: No recording available", "error: No recording available"]);
  });

  it("a recovered recording is released, kept on disk and transcribed as a plain recording", async () => {
    const h = harness({});
    await h.panel.recover({ ...RECOVERED, path: "/tmp/taliro_companion_old.webm", durationSeconds: 150 });
    expect(h.panel.state.elapsedSeconds).toBe(150);
    await h.panel.transcribe();
    expect(h.calls).toEqual([["release_recoverable_recording", { delete: false }]]);
    expect(h.log).toContain("success: Recording restored — press Transcribe when you're ready");
    expect(h.log).toContain("transcribe mic /tmp/taliro_companion_old.webm");
  });

  it("a recovered mix is transcribed as a meeting", async () => {
    const h = harness({});
    await h.panel.recover({ ...RECOVERED, path: MIXED_FILE, meeting: true });
    await h.panel.transcribe();
    expect(h.log).toContain(`transcribe meeting ${MIXED_FILE}`);
  });

  it("a meeting cut off before its mix is mixed on recovery, and kept as its microphone when that fails", async () => {
    const cutOff = { ...RECOVERED, path: CORE_MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: 40 };
    const h = harness({});
    const recovering = h.panel.recover(cutOff);
    // Until the mix is there, the microphone file is not to be transcribed on its own.
    expect(h.panel.state).toMatchObject({ recordingPath: CORE_MIC_FILE, merging: true });
    await recovering;
    expect(h.args("mix_meeting_audio")).toEqual([{ micPath: CORE_MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: 40 }]);
    expect(h.panel.state).toMatchObject({ recordingPath: MIXED_FILE, meetingRecording: true, merging: false });
    expect(h.log.at(-1)).toBe("success: Recording restored — press Transcribe when you're ready");

    // A failed mix keeps both tracks: the microphone as the recording, the other side where it is.
    const failing = harness({ answers: { mix_meeting_audio: fail("Failed to merge meeting audio: bad input") } });
    await failing.panel.recover(cutOff);
    expect(failing.panel.state).toMatchObject({ recordingPath: CORE_MIC_FILE, meetingRecording: false, merging: false });
    expect(failing.args("delete_temp_audio")).toEqual([]);
    expect(failing.log).toContain(
      "error: Could not merge the meeting tracks (Failed to merge meeting audio: bad input). Your own microphone audio was kept, " +
        `and the other side's audio is kept at ${SYSTEM_FILE}.`,
    );

    // Discard while mixing is refused: the mix becomes the recording.
    const discarded = harness({});
    const pending = discarded.panel.recover(cutOff);
    discarded.panel.discard();
    await pending;
    expect(discarded.args("delete_temp_audio")).toEqual([]);
    expect(discarded.panel.state.recordingPath).toBe(MIXED_FILE);
  });

  it("discarding the recovered recording deletes it, or says why not", async () => {
    const ok = harness({});
    await ok.panel.discardRecovered();
    expect(ok.calls).toEqual([["release_recoverable_recording", { delete: true }]]);
    expect(ok.log.at(-1)).toBe("success: Recording discarded");
    const failing = harness({ answers: { release_recoverable_recording: fail("Recovery state poisoned") } });
    await failing.panel.discardRecovered();
    expect(failing.log.at(-1)).toBe("error: Recovery state poisoned");
  });
});

describe("recording through the core", () => {
  it("records to the core's file: no bytes cross the bridge, and the file is the ready recording", async () => {
    const h = harness({ microphone: "core" });
    await h.panel.record();
    h.advance(3000);
    await h.panel.stopAndTranscribe();
    expect(h.log).toEqual(["start_microphone_capture", "stop_microphone_capture", `transcribe mic ${CORE_MIC_FILE}`]);
    expect(h.args("start_microphone_capture")).toEqual([{ source: null }]);
    expect(h.panel.state).toMatchObject({ recording: false, recordingPath: CORE_MIC_FILE, elapsedSeconds: 3 });
    expect(await h.panel.saveCopy()).toBe("saved");
    expect(h.log).toContain("save dialog recording_1003000.wav");
    h.panel.discard();
    expect(h.args("delete_temp_audio")).toEqual([{ path: CORE_MIC_FILE }]);
  });

  // The microphone's start is the core's first-sample time, whatever the page's clock said.
  const offsets: Array<[string, number, number, number]> = [
    ["the microphone's first sample 40 ms after the system's", 1_000_040, 1_000_000, 40],
    ["the system's first sample 1,200 ms after the microphone's", 1_000_000, 1_001_200, -1200],
    ["both on the same millisecond", 1_234_567, 1_234_567, 0],
  ];
  for (const [name, microphoneStart, systemStart, lead] of offsets) {
    it(`a meeting mixes with the lead of the two start times: ${name}`, async () => {
      const h = harness({
        microphone: "core",
        answers: {
          stop_microphone_capture: { path: CORE_MIC_FILE, startedAtEpochMs: microphoneStart, durationMs: 5000, peak: 0.5 },
          stop_system_audio_capture: { path: SYSTEM_FILE, startedAtEpochMs: systemStart, peak: 0.3 },
        },
      });
      h.advance(7777); // the page's clock, far from both start times
      await meeting(h);
      await h.panel.stop();
      expect(h.args("mix_meeting_audio")).toEqual([{ micPath: CORE_MIC_FILE, systemPath: SYSTEM_FILE, sysLeadMs: lead }]);
      expect(h.panel.state).toMatchObject({ recordingPath: MIXED_FILE, meetingRecording: true, meetingActive: false });
    });
  }

  it("a start that falls back to the default source warns once and records", async () => {
    const warning = "The chosen microphone is not available; recording from the default microphone instead.";
    const h = harness({
      microphone: "core",
      answers: { start_microphone_capture: { path: CORE_MIC_FILE, startedAtEpochMs: 1, source: "default.source", warning } },
    });
    await h.panel.record();
    expect(h.log.filter((line) => line.startsWith("warning"))).toEqual([`warning: ${warning}`]);
    expect(h.panel.state.recording).toBe(true);
  });

  it("a capture that cannot start during a meeting is the recorder's error and ends the meeting", async () => {
    const h = harness({ microphone: "core", answers: { start_microphone_capture: fail("A microphone capture is already running.") } });
    await meeting(h);
    await settle();
    expect(h.panel.state).toMatchObject({ recording: false, meetingActive: false, recorderError: "A microphone capture is already running." });
    expect(h.args("delete_temp_audio")).toEqual([{ path: SYSTEM_FILE }]);
  });

  it("an empty core recording is an error, and its file is deleted", async () => {
    const h = harness({
      microphone: "core",
      answers: { stop_microphone_capture: { path: CORE_MIC_FILE, startedAtEpochMs: 1, durationMs: 0, peak: 0 } },
    });
    await h.panel.record();
    await h.panel.stopAndTranscribe();
    expect(h.panel.state).toMatchObject({ recordingPath: null, recorderError: "The recording is empty — check the microphone." });
    expect(h.args("delete_temp_audio")).toEqual([{ path: CORE_MIC_FILE }]);
    expect(h.log.some((line) => line.startsWith("transcribe"))).toBe(false);
  });
});

describe("one thing at a time", () => {
  it("a recovered recording is not taken over while a recording runs, nor while one is ready, and is never deleted", async () => {
    const h = harness({});
    const old = { ...RECOVERED, path: "/tmp/taliro_companion_old.webm" };
    await h.panel.record();
    expect(h.panel.canRecover).toBe(false);
    await h.panel.recover(old);
    await h.panel.stop();
    expect(h.panel.state.recordingPath).toBe(MIC_FILE);
    await h.panel.recover(old);
    expect(h.panel.state.recordingPath).toBe(MIC_FILE);
    expect(h.log).not.toContain("release_recoverable_recording");
    h.panel.discard();
    expect(h.panel.canRecover).toBe(true);
    await h.panel.recover(old);
    expect(h.panel.state.recordingPath).toBe(old.path);
    expect(h.args("delete_temp_audio")).toEqual([{ path: MIC_FILE }]);
  });

  it("while a transcription runs, no capture action acts on the recording", async () => {
    const h = harness({ holdTranscription: true });
    await h.panel.record();
    await h.panel.stop();
    const transcribing = h.panel.transcribe();
    await settle();
    await h.panel.transcribe();
    expect(await h.panel.saveCopy()).toBe("cancelled");
    h.panel.discard();
    await h.panel.discardRecovered();
    expect(h.log.filter((line) => line.startsWith("transcribe"))).toEqual([`transcribe mic ${MIC_FILE}`]);
    expect(h.calls.map(([name]) => name)).toEqual(["save_temp_audio"]);
    expect(h.panel.state.recordingPath).toBe(MIC_FILE);
    h.finishTranscription();
    await transcribing;
    h.panel.discard();
    expect(h.args("delete_temp_audio")).toEqual([{ path: MIC_FILE }]);
  });
});

describe("Stop & Transcribe while another transcription runs", () => {
  for (const isMeeting of [false, true]) {
    it(`says so and leaves ${isMeeting ? "the meeting" : "the recording"} ready, untranscribed`, async () => {
      const h = harness({});
      if (isMeeting) await meeting(h);
      else await h.panel.record();
      h.transcriber.transcribing = true;
      await h.panel.stopAndTranscribe();
      expect(h.log.filter((line) => line.startsWith("transcribe") || line.startsWith("error"))).toEqual([`error: ${STOPPED_UNTRANSCRIBED}`]);
      expect(h.panel.state).toMatchObject({
        recording: false,
        stopping: false,
        merging: false,
        pendingAction: null,
        recordingPath: isMeeting ? MIXED_FILE : MIC_FILE,
      });
    });
  }
});

describe("a core capture that ends by itself", () => {
  const ended = { message: 'The microphone "USB headset" was disconnected.', recordedMs: 3000 };
  const stopped = { path: CORE_MIC_FILE, startedAtEpochMs: 1_000_040, durationMs: 3000, peak: 0.4, endedEarly: ended };

  it("is told once, and what it recorded is the ready recording", async () => {
    const h = harness({ microphone: "core", answers: { stop_microphone_capture: stopped } });
    await h.panel.record();
    h.emit("microphone-ended", ended);
    await settle();
    const notice = `${ended.message} ${RECORDING_KEPT}`;
    expect(h.log.filter((line) => line.startsWith("error"))).toEqual([`error: ${notice}`]);
    expect(h.panel.state).toMatchObject({ recording: false, recordingPath: CORE_MIC_FILE, recorderError: notice });
    expect(h.args("delete_temp_audio")).toEqual([]);
  });

  it("ends a meeting as Stop would, both sides mixed", async () => {
    const h = harness({ microphone: "core", answers: { stop_microphone_capture: stopped } });
    await meeting(h);
    h.emit("microphone-ended", ended);
    await settle();
    expect(h.panel.state).toMatchObject({ meetingActive: false, recordingPath: MIXED_FILE, meetingRecording: true });
    expect(h.args("delete_temp_audio")).toEqual([]);
  });

  it("is told at the stop when its event never came", async () => {
    const h = harness({ microphone: "core", answers: { stop_microphone_capture: stopped } });
    await h.panel.record();
    await h.panel.stop();
    expect(h.log.filter((line) => line.startsWith("error"))).toEqual([`error: ${ended.message} ${RECORDING_KEPT}`]);
    expect(h.panel.state.recordingPath).toBe(CORE_MIC_FILE);
  });
});

describe("a slow start", () => {
  const presses: Array<[string, (panel: CaptureController) => Promise<void>]> = [
    ["Record", (panel) => panel.record()],
    ["Record Online Meeting", (panel) => panel.recordMeeting()],
  ];
  for (const [name, press] of presses) {
    it(`a second press of ${name} while the first is starting starts nothing more`, async () => {
      let answerStart: (value: unknown) => void = () => {};
      const h = harness({
        microphone: "core",
        answers: {
          start_microphone_capture: () =>
            new Promise((resolve) => (answerStart = () => resolve({ path: CORE_MIC_FILE, startedAtEpochMs: 1, source: "s", warning: null }))),
        },
      });
      await h.panel.loadSupport();
      const first = press(h.panel);
      await settle();
      await h.panel.record();
      await h.panel.recordMeeting();
      answerStart(null);
      await first;
      expect(h.args("start_microphone_capture")).toHaveLength(1);
      expect(h.args("start_system_audio_capture")).toHaveLength(name === "Record" ? 0 : 1);
      expect(h.panel.state.recording).toBe(true);
      await h.panel.record();
      expect(h.args("start_microphone_capture")).toHaveLength(1);
    });
  }
});
