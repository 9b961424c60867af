import { describe, expect, it } from "vitest";
import { FileIntake, type IntakeDeps } from "../../src/transcription/fileIntake";

function harness(options: { transcribing?: boolean; capturing?: boolean; credential?: boolean; dialog?: string | null | Error } = {}) {
  const log: string[] = [];
  const deps: IntakeDeps = {
    transcriber: {
      transcribing: options.transcribing ?? false,
      transcribeFile: async (path, kind, model) => log.push(`transcribe ${kind} ${model} ${path}`),
    },
    capturing: () => options.capturing ?? false,
    hasCredential: () => options.credential ?? true,
    openDialog: async (filter) => {
      log.push(`dialog ${filter.name} ${filter.extensions.join(",")}`);
      if (options.dialog instanceof Error) throw options.dialog;
      return options.dialog === undefined ? "/music/talk.mp3" : options.dialog;
    },
    notifyError: (text) => log.push(`error: ${text}`),
  };
  return { intake: new FileIntake(deps), log };
}

describe("file intake", () => {
  const drops: Array<[string, Parameters<typeof harness>[0], string[], string | null, string[]]> = [
    ["a .txt beside a .mp3 takes the .mp3", {}, ["/a/notes.txt", "/a/talk.MP3"], "/a/talk.MP3", []],
    ["only non-audio files do nothing", {}, ["/a/notes.txt"], null, []],
    ["while transcribing", { transcribing: true }, ["/a/talk.mp3"], null, ["error: Already transcribing — please wait"]],
    ["while recording", { capturing: true }, ["/a/talk.mp3"], null, ["error: Stop the current recording first"]],
    ["before the cloud credential exists", { credential: false }, ["/a/talk.mp3"], null, []],
  ];
  for (const [name, options, paths, pending, notices] of drops) {
    it(`drop: ${name}`, () => {
      const h = harness(options);
      h.intake.dragEvent({ type: "enter", paths: [] });
      expect(h.intake.state.dragging).toBe(options?.credential !== false);
      h.intake.dragEvent({ type: "drop", paths });
      expect(h.intake.state).toEqual({ pendingFile: pending, dragging: false });
      expect(h.log).toEqual(notices);
    });
  }

  it("leaving the window hides the overlay and keeps nothing", () => {
    const h = harness();
    h.intake.dragEvent({ type: "over", paths: [] });
    h.intake.dragEvent({ type: "leave", paths: [] });
    expect(h.intake.state).toEqual({ pendingFile: null, dragging: false });
  });

  const answers: Array<[string, boolean, string]> = [
    ["one voice", false, "transcribing"],
    ["multiple voices", true, "transcribing_diarization"],
  ];
  for (const [name, multiple, model] of answers) {
    it(`Upload, then ${name}`, async () => {
      const h = harness();
      await h.intake.upload();
      expect(h.intake.state.pendingFile).toBe("/music/talk.mp3");
      await h.intake.answer(multiple);
      expect(h.log).toEqual(["dialog Audio mp3,wav,m4a,ogg,flac,webm", `transcribe upload ${model} /music/talk.mp3`]);
      expect(h.intake.state.pendingFile).toBeNull();
    });
  }

  const dialogs: Array<[string, null | Error, string[]]> = [
    ["cancelled", null, []],
    ["failing with a message", new Error("no portal"), ["error: no portal"]],
    ["failing without one", new Error(""), ["error: Upload failed"]],
  ];
  for (const [name, dialog, notices] of dialogs) {
    it(`Upload with the dialog ${name} keeps no file`, async () => {
      const h = harness({ dialog });
      await h.intake.upload();
      expect(h.intake.state.pendingFile).toBeNull();
      expect(h.log.slice(1)).toEqual(notices);
    });
  }

  it("Cancel forgets the file and transcribes nothing", async () => {
    const h = harness();
    await h.intake.upload();
    h.intake.cancel();
    await h.intake.answer(false);
    expect(h.log).toHaveLength(1);
  });
});
