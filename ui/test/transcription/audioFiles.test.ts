import { describe, expect, it } from "vitest";
import {
  DROP_SUPPORTED_TEXT,
  extensionOf,
  firstAudioFile,
  isAudioFile,
  unsupportedFormatText,
} from "../../src/transcription/audioFiles";

describe("audio file check", () => {
  const cases: Array<[string, string | null, boolean]> = [
    ["/home/me/talk.mp3", "mp3", true],
    ["/home/me/TALK.M4A", "m4a", true],
    ["C:\\rec\\a.FLAC", "flac", true],
    ["/home/me/archive.tar.webm", "webm", true],
    ["/home/me/notes.txt", "txt", false],
    ["/home/me/no-extension", null, false],
    ["/home/me/dir.mp3/file", "mp3/file", false],
    ["/home/me/trailing.", "", false],
  ];
  for (const [path, extension, audio] of cases) {
    it(path, () => {
      expect(extensionOf(path)).toBe(extension);
      expect(isAudioFile(path)).toBe(audio);
    });
  }

  it("the drop overlay's list agrees with the check a drop passes", () => {
    const named = DROP_SUPPORTED_TEXT.replace(/^Supported: /, "").split(", ");
    expect(named.every((shown) => isAudioFile(`/a/talk${shown}`))).toBe(true);
    const taken = cases.filter(([, , audio]) => audio).map(([, extension]) => `.${extension}`);
    expect(taken.every((shown) => named.includes(shown))).toBe(true);
    expect(named).toHaveLength(new Set(named).size);
  });

  it("names the refused extension, or unknown", () => {
    expect(unsupportedFormatText("/a/b.TXT")).toBe(
      "Unsupported file format: .txt. Supported formats: mp3, wav, m4a, ogg, flac, webm.",
    );
    expect(unsupportedFormatText("/a/b")).toBe("Unsupported file format: .unknown. Supported formats: mp3, wav, m4a, ogg, flac, webm.");
  });

  it("takes the first audio file of a drop", () => {
    expect(firstAudioFile(["/a/notes.txt", "/a/talk.mp3", "/a/other.wav"])).toBe("/a/talk.mp3");
    expect(firstAudioFile(["/a/notes.txt"])).toBeNull();
  });
});
