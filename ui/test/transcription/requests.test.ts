import { describe, expect, it, vi } from "vitest";
import type { ToastAction } from "../../src/shared/toasts";
import {
  NO_SPEAKERS_TEXT,
  TranscriptionRequests,
  type CloudCredential,
  type LiveTranscripts,
  type TranscriptionDeps,
} from "../../src/transcription/requests";
import type { Transcript } from "../../src/session/transcript";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

// A stand-in core: each command answers from the table (a value, a function of the arguments, or
// an Error to fail with); every call and every notice is recorded.
function harness(options: {
  answers?: Record<string, Answer>;
  credential?: CloudCredential | null;
  gate?: boolean;
  language?: string | null;
  /** Whether making English the setting is saved; true unless told. */
  englishSaved?: boolean;
  live?: LiveTranscripts;
  /** Whether Settings offers Models; true unless told. */
  modelsOffered?: boolean;
}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const notices: string[] = [];
  const actions: ToastAction[] = [];
  // The second button of each language notice, "Choose a model…".
  const modelChoices: ToastAction[] = [];
  let language = options.language;
  // What the gate of the control that sent a file says, by its origin; null lets it through.
  let gate: (origin: string) => string | null = () => null;
  const delivered: Array<[string, string]> = [];
  const transcribingLog: boolean[] = [];
  const meetingMarks: boolean[] = [];
  const deps: TranscriptionDeps = {
    ...(options.live ? { live: options.live } : {}),
    invoke: async (name, args) => {
      calls.push([name, args]);
      await Promise.resolve();
      const answer = options.answers?.[name];
      const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
      if (value instanceof Error) throw { type: "TranscriptionError", message: value.message };
      return (value ?? null) as never;
    },
    credential: () => (options.credential === undefined ? { apiKey: "key", endpoint: "https://proxy" } : options.credential),
    creditGate: () => options.gate ?? true,
    settings: () => ({ maxFileSizeMb: 24, language }),
    deliver: (text, kind) => delivered.push([text, kind]),
    notifyError: (text) => notices.push(`error: ${text}`),
    offer: (text, ...offered) => {
      notices.push(`error: ${text} ${offered.map((action) => `[${action.label}]`).join(" ")}`);
      const number = actions.push(offered[0]);
      if (offered[1]) modelChoices.push(offered[1]);
      return () => notices.push(`withdrawn: offer ${number}`);
    },
    modelsOffered: () => options.modelsOffered ?? true,
    chooseModel: () => notices.push("settings: Models"),
    notifyWarning: (text) => notices.push(`warning: ${text}`),
    refusal: (origin) => gate(origin),
    notifySuccess: (text) => notices.push(`success: ${text}`),
    logError: (message) => notices.push(`log: ${message}`),
    useEnglish: async () => {
      notices.push("setting: English");
      const saved = options.englishSaved ?? true;
      if (saved) language = "en";
      return saved ? null : "Failed to write the configuration: disk full";
    },
    transcribingChanged: (value, meeting) => {
      transcribingLog.push(value);
      meetingMarks.push(meeting);
    },
  };
  return {
    requests: new TranscriptionRequests(deps),
    calls,
    notices,
    actions,
    modelChoices,
    delivered,
    transcribingLog,
    meetingMarks,
    setLanguage: (value: string) => (language = value),
    setGate: (refusal: (origin: string) => string | null) => (gate = refusal),
  };
}

const plain = (text: string): Transcript => ({ text, segments: [] });
const names = (calls: Array<[string, Record<string, unknown>]>) => calls.map(([name]) => name);

describe("plain transcription", () => {
  it("sends the settings and appends the text with its kind", async () => {
    const h = harness({ answers: { transcribe_audio: plain("Hello there.") }, language: "" });
    expect(await h.requests.transcribeFile("/tmp/taliro_companion_x.m4a", "mic")).toBe(true);
    expect(h.calls).toEqual([
      [
        "transcribe_audio",
        {
          provider: "taliro-cloud",
          model: "transcribing",
          apiKey: "key",
          endpoint: "https://proxy",
          filePath: "/tmp/taliro_companion_x.m4a",
          maxFileSizeMb: 24,
          language: null,
        },
      ],
    ]);
    expect(h.delivered).toEqual([["Hello there.", "mic"]]);
    expect(h.notices).toEqual(["success: Transcription complete"]);
    expect(h.transcribingLog).toEqual([true, false]);
  });

  it("a recording's text so far gives way once the recording is transcribed, not after an upload or a failure", async () => {
    let told = 0;
    const live: LiveTranscripts = {
      covers: () => false,
      finish: async () => plain(""),
      finishMeeting: () => Promise.reject(new Error("not a meeting")),
      forget: () => {},
      transcribed: () => told++,
    };
    const failing = harness({ answers: { transcribe_audio: new Error("broken") }, live });
    expect(await failing.requests.transcribeFile("/tmp/taliro_companion_x.wav", "mic")).toBe(false);
    const upload = harness({ answers: { transcribe_audio: plain("Hello.") }, live });
    expect(await upload.requests.transcribeFile("/tmp/talk.mp3", "upload")).toBe(true);
    expect(told).toBe(0);
    const recording = harness({ answers: { transcribe_audio: plain("Hello.") }, live });
    expect(await recording.requests.transcribeFile("/tmp/taliro_companion_x.wav", "mic")).toBe(true);
    expect(told).toBe(1);
  });

  it("an upload with several voices asks for diarization and formats speakers", async () => {
    const answer: Transcript = { text: "x", segments: [{ start: 0, end: 1, speaker: "A", text: "Hi" }] };
    const h = harness({ answers: { transcribe_audio: answer }, credential: { apiKey: "k", endpoint: "" }, language: "nl" });
    await h.requests.transcribeFile("/home/me/talk.MP3", "upload", "transcribing_diarization");
    expect(h.calls[0]![1]).toMatchObject({ model: "transcribing_diarization", endpoint: null, language: "nl" });
    expect(h.delivered).toEqual([["[A] Hi", "upload"]]);
    expect(h.notices).toEqual(["success: Upload transcribed"]);
  });

  // A transcript the core put together from several parts, none with a speaker.
  const unlabelled: Transcript = {
    text: "Hallo.\n\nDag.",
    segments: [
      { start: 0, end: 1, text: "Hallo." },
      { start: 600, end: 601, text: "Dag." },
    ],
  };
  const voices: Array<{ name: string; model: "transcribing" | "transcribing_diarization"; notices: string[] }> = [
    { name: "several voices from a model that cannot tell them apart: said once for all parts", model: "transcribing_diarization", notices: ["success: Upload transcribed", `warning: ${NO_SPEAKERS_TEXT}`] },
    { name: "one voice, where no speakers were asked for: nothing to say", model: "transcribing", notices: ["success: Upload transcribed"] },
  ];
  for (const c of voices) {
    it(`gives the transcript without speakers for ${c.name}`, async () => {
      const h = harness({ answers: { transcribe_audio: unlabelled } });
      expect(await h.requests.transcribeFile("/home/me/talk.mp3", "upload", c.model)).toBe(true);
      expect(h.delivered).toEqual([["Hallo.\n\nDag.", "upload"]]);
      expect(h.notices).toEqual(c.notices);
    });
  }

  const refusals: Array<[string, Parameters<typeof harness>[0], string, string[]]> = [
    ["the credit gate says no", { gate: false }, "/a.mp3", []],
    ["no credential yet", { credential: null }, "/a.mp3", ["error: Connecting to Taliro Cloud…"]],
    [
      "a credential without a key",
      { credential: { apiKey: "", endpoint: "x" } },
      "/a.mp3",
      ["error: Please provide an API key for taliro-cloud in the settings to use transcription."],
    ],
    [
      "not an audio file",
      {},
      "/a/notes.TXT",
      ["error: Unsupported file format: .txt. Supported formats: mp3, wav, m4a, ogg, flac, webm."],
    ],
  ];
  for (const [name, options, path, notices] of refusals) {
    it(`refuses before calling the core: ${name}`, async () => {
      const h = harness(options);
      expect(await h.requests.transcribeFile(path, "upload")).toBe(false);
      expect(h.calls).toEqual([]);
      expect(h.notices).toEqual(notices);
      expect(h.transcribingLog).toEqual([]);
    });
  }

  it("a failure raises its text and ends transcribing", async () => {
    const h = harness({ answers: { transcribe_audio: new Error("Transcription failed: boom") } });
    expect(await h.requests.transcribeFile("/a.wav", "mic")).toBe(false);
    expect(h.notices).toEqual(["log: Transcription failed:", "error: Transcription failed: boom"]);
    expect(h.requests.transcribing).toBe(false);
    expect(h.transcribingLog).toEqual([true, false]);
  });

  it("an empty answer adds nothing and raises nothing", async () => {
    const h = harness({ answers: { transcribe_audio: plain("") } });
    await h.requests.transcribeFile("/a.wav", "mic");
    expect(h.delivered).toEqual([]);
    expect(h.notices).toEqual([]);
  });
});

describe("meeting transcription", () => {
  const split = { localPath: "/tmp/m_micsplit.mp3", remotePath: "/tmp/m_syssplit.mp3" };
  const halves = (local: unknown, remote: unknown) => (args: Record<string, unknown>) =>
    args.filePath === split.localPath ? local : remote;
  const deletions = (calls: Array<[string, Record<string, unknown>]>) =>
    calls.filter(([name]) => name === "delete_temp_audio").map(([, args]) => args.path).sort();

  it("transcribes both halves at once, merges with labels and deletes both files", async () => {
    let inFlight = 0;
    let most = 0;
    const h = harness({
      answers: {
        split_meeting_audio: split,
        transcribe_audio: async (args: Record<string, unknown>) => {
          most = Math.max(most, ++inFlight);
          await new Promise((resolve) => setTimeout(resolve, 5));
          inFlight--;
          return args.filePath === split.localPath
            ? { text: "", segments: [{ start: 0, end: 2, text: "Hello there" }] }
            : { text: "", segments: [{ start: 3, end: 4, text: "Hi" }] };
        },
      },
    });
    expect(await h.requests.transcribeMeeting("/tmp/m.m4a")).toBe(true);
    expect(most).toBe(2);
    expect(h.calls[0]).toEqual(["split_meeting_audio", { mixedPath: "/tmp/m.m4a" }]);
    expect(h.calls.filter(([n]) => n === "transcribe_audio").every(([, a]) => a.model === "transcribing")).toBe(true);
    expect(h.delivered).toEqual([["[person 1] Hello there\n[person 2] Hi", "meeting"]]);
    expect(h.notices).toEqual(["success: Meeting transcription complete"]);
    expect(deletions(h.calls)).toEqual([split.localPath, split.remotePath]);
    expect(h.transcribingLog).toEqual([true, false]);
  });

  it("a failing half fails the whole, after the other half has finished, and both files go", async () => {
    let otherFinished = false;
    const h = harness({
      answers: {
        split_meeting_audio: split,
        transcribe_audio: halves(new Error("Transcription failed: 402"), async () => {
          await new Promise((resolve) => setTimeout(resolve, 5));
          otherFinished = true;
          return plain("fine");
        }),
        delete_temp_audio: () => {
          expect(otherFinished).toBe(true);
          return new Error("cannot delete");
        },
      },
    });
    expect(await h.requests.transcribeMeeting("/tmp/m.m4a")).toBe(false);
    expect(deletions(h.calls)).toEqual([split.localPath, split.remotePath]);
    expect(h.delivered).toEqual([]);
    expect(h.notices).toEqual(["log: Meeting transcription failed:", "error: Transcription failed: 402"]);
    expect(h.requests.transcribing).toBe(false);
  });

  it("a failed split deletes nothing and raises its text", async () => {
    const h = harness({ answers: { split_meeting_audio: new Error("Failed to split meeting audio: x") } });
    expect(await h.requests.transcribeMeeting("/tmp/m.m4a")).toBe(false);
    expect(names(h.calls)).toEqual(["split_meeting_audio"]);
    expect(h.notices).toEqual(["log: Meeting transcription failed:", "error: Failed to split meeting audio: x"]);
    expect(h.transcribingLog).toEqual([true, false]);
  });

  it("is refused like a plain one without a credential", async () => {
    const h = harness({ credential: null });
    expect(await h.requests.transcribeMeeting("/tmp/m.m4a")).toBe(false);
    expect(h.calls).toEqual([]);
    expect(h.notices).toEqual(["error: Connecting to Taliro Cloud…"]);
  });
});

describe("a meeting transcribed while it was recorded", () => {
  const tracks = { microphonePath: "/tmp/taliro_companion_mic.wav", systemPath: "/tmp/taliro_companion_sys.wav", sysLeadMs: 300 };
  const live = (finishMeeting: LiveTranscripts["finishMeeting"], covered = [tracks.microphonePath, tracks.systemPath]): LiveTranscripts => ({
    covers: (path) => covered.includes(path),
    finish: () => Promise.reject(new Error("not a meeting")),
    finishMeeting,
    forget: () => {},
    transcribed: () => {},
  });

  it.each([
    { what: "both tracks", covered: [tracks.microphonePath, tracks.systemPath], covers: true },
    { what: "the microphone alone", covered: [tracks.microphonePath], covers: false },
    { what: "the system track alone", covered: [tracks.systemPath], covers: false },
  ])("covers a meeting only when both tracks were transcribed: $what", ({ covered, covers }) => {
    const h = harness({ live: live(() => Promise.reject(new Error("unused")), covered) });
    expect(h.requests.coversMeeting(tracks)).toBe(covers);
    expect(harness({}).requests.coversMeeting(tracks)).toBe(false);
  });

  it("merges the two tracks' live text as after a stop: echoes dropped, speaker labels, one line each", async () => {
    const finished: unknown[] = [];
    const h = harness({
      live: live(async (asked) => {
        finished.push(asked);
        return {
          microphone: { text: "", segments: [{ start: 0, end: 2, text: "Hello there" }, { start: 3, end: 5, text: "see you on Monday" }] },
          other: { text: "", segments: [{ start: 3, end: 5, text: "See you on Monday" }, { start: 6, end: 7, text: "Bye" }] },
        };
      }),
    });
    expect(await h.requests.transcribeLiveMeeting(tracks, () => Promise.resolve())).toBe(true);
    expect(finished).toEqual([tracks]);
    expect(h.calls).toEqual([]);
    expect(h.delivered).toEqual([["[person 1] Hello there\n[person 2] See you on Monday Bye", "meeting"]]);
    expect(h.notices).toEqual(["success: Meeting transcription complete"]);
    expect(h.meetingMarks).toEqual([true, false]);
  });

  it("a recording whose segment still fails at Stop raises the error notice, and Transcribe asks the core again", async () => {
    const path = "/tmp/taliro_companion_core.wav";
    const answers: Array<Transcript | Error> = [new Error("Transcription failed: the service did not answer"), { text: "Hello.", segments: [] }];
    const h = harness({
      live: {
        covers: (asked) => asked === path,
        finish: async () => {
          const answer = answers.shift()!;
          if (answer instanceof Error) throw { type: "TranscriptionError", message: answer.message };
          return answer;
        },
        finishMeeting: () => Promise.reject(new Error("not a meeting")),
        forget: () => {},
        transcribed: () => {},
      },
    });
    expect(await h.requests.transcribeFile(path, "mic")).toBe(false);
    expect(h.notices).toEqual(["log: Transcription failed:", "error: Transcription failed: the service did not answer"]);
    expect(await h.requests.transcribeFile(path, "mic")).toBe(true);
    expect(h.calls).toEqual([]);
    expect(h.delivered).toEqual([["Hello.", "mic"]]);
  });

  it("a failure raises the error notice, and Use English sends the recording again", async () => {
    let again = 0;
    const h = harness({
      live: live(() =>
        Promise.reject({ type: "ApiError", message: { provider: "Taliro Cloud", status: 400, message: "English only", code: "unsupported_language" } }),
      ),
    });
    expect(await h.requests.transcribeLiveMeeting(tracks, async () => again++)).toBe(false);
    expect(h.delivered).toEqual([]);
    expect(h.notices[0]).toBe("log: Meeting transcription failed:");
    expect(h.actions[0]!.run()).toBe(true);
    await vi.waitFor(() => expect(again).toBe(1));
  });
});

describe("one transcription at a time", () => {
  it("a request made while another runs does nothing", async () => {
    let answer: (transcript: Transcript) => void = () => {};
    const h = harness({
      answers: {
        transcribe_audio: () => new Promise<Transcript>((resolve) => (answer = resolve)),
        split_meeting_audio: { localPath: "/tmp/l.mp3", remotePath: "/tmp/r.mp3" },
      },
    });
    const first = h.requests.transcribeFile("/tmp/taliro_companion_x.m4a", "mic");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(await h.requests.transcribeMeeting("/tmp/taliro_companion_m_meeting.m4a")).toBe(false);
    expect(await h.requests.transcribeFile("/tmp/other.mp3", "upload")).toBe(false);
    answer(plain("Hello."));
    expect(await first).toBe(true);
    expect(names(h.calls)).toEqual(["transcribe_audio"]);
    expect(h.transcribingLog).toEqual([true, false]);
  });

  it("a meeting refused before it starts leaves no meeting mark for the next transcription", async () => {
    const options: Parameters<typeof harness>[0] = { gate: false, answers: { transcribe_audio: plain("Hello.") } };
    const h = harness(options);
    expect(await h.requests.transcribeMeeting("/tmp/taliro_companion_m_meeting.m4a")).toBe(false);
    const refusedByCredential = harness({ credential: null });
    expect(await refusedByCredential.requests.transcribeMeeting("/tmp/taliro_companion_m_meeting.m4a")).toBe(false);
    expect([...h.meetingMarks, ...refusedByCredential.meetingMarks]).toEqual([]);
    options.gate = true;
    await h.requests.transcribeFile("/tmp/taliro_companion_x.m4a", "upload");
    expect(h.meetingMarks).toEqual([false, false]);
  });

  it("a meeting is marked from its start to its end", async () => {
    const h = harness({
      answers: { split_meeting_audio: { localPath: "/tmp/l.mp3", remotePath: "/tmp/r.mp3" }, transcribe_audio: plain("Hi.") },
    });
    await h.requests.transcribeMeeting("/tmp/taliro_companion_m_meeting.m4a");
    expect(h.transcribingLog).toEqual([true, false]);
    expect(h.meetingMarks).toEqual([true, false]);
  });
});

describe("a language the service does not understand", () => {
  const REFUSAL = "The local transcription service understands English only (POST http://127.0.0.1/v1/audio/transcriptions)";
  // The notice is short and offers both ways on; the service's text, with the address, is logged.
  const NOTICE = "The built-in recogniser understands English only. [Use English] [Choose a model…]";
  const refused = (code: string | undefined) => ({
    type: "ApiError",
    message: { provider: "Taliro Cloud", status: 400, message: REFUSAL, ...(code ? { code } : {}) },
  });
  // Refuses every language but English with the local service's answer.
  const englishOnly = (answer: unknown) => (args: Record<string, unknown>) => {
    if (args.language !== "en") throw refused("unsupported_language");
    return answer;
  };
  const transcribeCalls = (calls: Array<[string, Record<string, unknown>]>) => calls.filter(([name]) => name === "transcribe_audio").map(([, args]) => args);

  it("offers Use English, which makes English the setting and transcribes the same file again", async () => {
    const h = harness({ answers: { transcribe_audio: englishOnly(plain("Hello there.")) }, language: "nl" });
    expect(await h.requests.transcribeFile("/home/me/talk.mp3", "upload", "transcribing_diarization")).toBe(false);
    expect(h.notices).toEqual(["log: Transcription failed:", `error: ${NOTICE}`]);
    expect(h.delivered).toEqual([]);
    expect(h.modelChoices).toHaveLength(1);

    h.actions[0]!.run();
    await vi.waitFor(() => expect(h.delivered).toEqual([["Hello there.", "upload"]]));
    const [first, second] = transcribeCalls(h.calls);
    expect(first).toMatchObject({ filePath: "/home/me/talk.mp3", model: "transcribing_diarization", language: "nl" });
    expect(second).toEqual({ ...first, language: "en" });
    expect(h.notices.slice(2)).toEqual(["setting: English", "success: Upload transcribed", `warning: ${NO_SPEAKERS_TEXT}`]);
    expect(h.transcribingLog).toEqual([true, false, true, false]);
  });

  it("offers Use English alone where Settings has no Models to choose from", async () => {
    const h = harness({ answers: { transcribe_audio: englishOnly(plain("Hallo.")) }, language: "nl", modelsOffered: false });
    expect(await h.requests.transcribeFile("/home/me/talk.mp3", "upload")).toBe(false);
    expect(h.notices).toEqual(["log: Transcription failed:", "error: The built-in recogniser understands English only. [Use English]"]);
    expect(h.modelChoices).toEqual([]);
  });

  it("offers Choose a model…, which opens Settings at Models and sends nothing", async () => {
    const h = harness({ answers: { transcribe_audio: englishOnly(plain("Hallo.")) }, language: "nl" });
    expect(await h.requests.transcribeFile("/home/me/talk.mp3", "upload", "transcribing")).toBe(false);
    expect(h.modelChoices[0]!.run()).toBe(true);
    expect(h.notices.slice(2)).toEqual(["settings: Models"]);
    expect(transcribeCalls(h.calls)).toHaveLength(1);
  });

  it("a meeting refused in both halves is split and transcribed again in English", async () => {
    const h = harness({
      answers: {
        split_meeting_audio: { localPath: "/tmp/l.mp3", remotePath: "/tmp/r.mp3" },
        transcribe_audio: englishOnly(plain("Hi.")),
      },
      language: "nl",
    });
    await h.requests.transcribeMeeting("/tmp/taliro_companion_m_meeting.m4a");
    expect(h.notices).toEqual(["log: Meeting transcription failed:", `error: ${NOTICE}`]);
    h.actions[0]!.run();
    await vi.waitFor(() => expect(h.notices.at(-1)).toBe("success: Meeting transcription complete"));
    expect(h.calls.filter(([name]) => name === "split_meeting_audio").map(([, args]) => args)).toEqual([
      { mixedPath: "/tmp/taliro_companion_m_meeting.m4a" },
      { mixedPath: "/tmp/taliro_companion_m_meeting.m4a" },
    ]);
    expect(transcribeCalls(h.calls).map((args) => args.language)).toEqual(["nl", "nl", "en", "en"]);
    expect(h.delivered).toEqual([["[person 1] Hi.\n[person 2] Hi.", "meeting"]]);
  });

  it("other failures offer nothing", async () => {
    const failures: Array<[string, unknown]> = [
      ["an ApiError without a code", refused(undefined)],
      ["an ApiError with another code", refused("insufficient_credit")],
      ["a TranscriptionError", { type: "TranscriptionError", message: "unsupported_language" }],
      ["a rejection text", "unsupported_language"],
    ];
    for (const [what, failure] of failures) {
      const h = harness({
        answers: {
          transcribe_audio: () => {
            throw failure;
          },
        },
      });
      await h.requests.transcribeFile("/tmp/taliro_companion_x.wav", "mic");
      expect(h.actions, what).toEqual([]);
      expect(h.notices.filter((notice) => notice.startsWith("error:")), what).toHaveLength(1);
    }
  });

  it("when English cannot be saved, says so and does not send the recording again", async () => {
    const h = harness({ answers: { transcribe_audio: englishOnly(plain("Hello.")) }, language: "nl", englishSaved: false });
    await h.requests.transcribeFile("/tmp/taliro_companion_x.wav", "mic");
    h.actions[0]!.run();
    await vi.waitFor(() =>
      expect(h.notices.slice(-2)).toEqual([
        "setting: English",
        "error: English could not be saved as the transcription language: Failed to write the configuration: disk full",
      ]),
    );
    expect(transcribeCalls(h.calls)).toHaveLength(1);
    expect(h.delivered).toEqual([]);
  });

  it("is refused with the reason while another transcription runs or the sending control is busy, saving nothing and keeping the button", async () => {
    let finishOther: (transcript: Transcript) => void = () => {};
    const h = harness({
      answers: {
        transcribe_audio: (args: Record<string, unknown>) =>
          args.filePath === "/tmp/other.wav" ? new Promise((resolve) => (finishOther = resolve)) : englishOnly(plain("Hello."))(args),
      },
      language: "nl",
    });
    await h.requests.transcribeFile("/home/me/talk.mp3", "upload");
    const other = h.requests.transcribeFile("/tmp/other.wav", "mic");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.actions[0]!.run()).toBe(false);
    finishOther(plain("Other."));
    await other;
    h.setGate((origin) => (origin === "upload" ? "Stop the current recording first" : null));
    expect(h.actions[0]!.run()).toBe(false);
    expect(h.notices.filter((notice) => !notice.startsWith("log:"))).toEqual([
      `error: ${NOTICE}`,
      "error: Already transcribing — please wait",
      "success: Transcription complete",
      "error: Stop the current recording first",
    ]);
    expect(transcribeCalls(h.calls).map((args) => args.filePath)).toEqual(["/home/me/talk.mp3", "/tmp/other.wav"]);

    // Once the control is free, the same button sends it.
    h.setGate(() => null);
    expect(h.actions[0]!.run()).toBe(true);
    await vi.waitFor(() => expect(h.delivered).toEqual([["Other.", "mic"], ["Hello.", "upload"]]));
  });

  it("is refused when the sending control got busy while English was saved", async () => {
    const h = harness({ answers: { transcribe_audio: englishOnly(plain("Hello.")) }, language: "nl" });
    await h.requests.transcribeFile("/tmp/taliro_companion_x.wav", "mic");
    h.actions[0]!.run();
    h.setGate(() => "Finish the recording first");
    await vi.waitFor(() => expect(h.notices.slice(-2)).toEqual(["setting: English", "error: Finish the recording first"]));
    expect(transcribeCalls(h.calls)).toHaveLength(1);
  });

  // The offer is bound to one file: it goes once that file needs it no more.
  const FILE = "/home/me/talk.mp3";
  const withdrawals: Array<[string, (h: ReturnType<typeof harness>, gone: Set<string>) => Promise<unknown>]> = [
    [
      "transcribed, after English was chosen in Settings",
      (h) => {
        h.setLanguage("en");
        return h.requests.transcribeFile(FILE, "upload");
      },
    ],
    [
      "gone from the disk",
      (h, gone) => {
        gone.add(FILE);
        h.setLanguage("en");
        return h.requests.transcribeFile(FILE, "upload");
      },
    ],
    ["discarded", async (h) => h.requests.forget(FILE)],
    ["refused again, which offers anew", (h) => h.requests.transcribeFile(FILE, "upload")],
  ];
  for (const [name, after] of withdrawals) {
    it(`is withdrawn once its file is ${name}`, async () => {
      const gone = new Set<string>();
      const h = harness({
        answers: {
          transcribe_audio: (args: Record<string, unknown>) => {
            if (gone.has(args.filePath as string)) throw { type: "FileNotFound", message: `Audio file not found at: ${FILE}` };
            return englishOnly(plain("Hello."))(args);
          },
        },
        language: "nl",
      });
      await h.requests.transcribeFile(FILE, "upload");
      await h.requests.transcribeFile("/tmp/another.wav", "mic");
      await after(h, gone);
      // The offer for the other file stays.
      expect(h.notices.filter((notice) => notice.startsWith("withdrawn"))).toEqual(["withdrawn: offer 1"]);
    });
  }
});
