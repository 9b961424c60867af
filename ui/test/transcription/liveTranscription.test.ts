import { describe, expect, it, vi } from "vitest";
import type { CommandName, Invoke } from "../../src/api/commands";
import { CREDIT_PAUSE_TEXT, LiveTranscription } from "../../src/transcription/liveTranscription";

const PATH = "/tmp/taliro_companion_a.wav";
const CREDENTIAL = { apiKey: "sk-1", endpoint: "http://127.0.0.1:4000" };
const HEARD = { text: "heard", segments: [] };

function harness(options: { credential?: typeof CREDENTIAL | null; enabled?: boolean } = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = (async (name: CommandName, args: Record<string, unknown>) => {
    calls.push([name, args]);
    if (name === "start_live_transcription") return options.enabled ?? true;
    if (name === "finish_live_transcription") return HEARD;
    if (name === "finish_live_meeting_transcription") return { microphone: HEARD, other: HEARD };
    return null;
  }) as unknown as Invoke;
  const listeners = new Map<string, (payload: never) => void>();
  const told: string[] = [];
  const offers: Array<{ text: string; run: () => boolean }> = [];
  let language: string | null = "nl";
  const live = new LiveTranscription({
    invoke,
    listen: (event, handler) => {
      listeners.set(event, handler as (payload: never) => void);
      return () => listeners.delete(event);
    },
    credential: () => (options.credential === undefined ? CREDENTIAL : options.credential),
    language: () => language,
    notifyWarning: (text) => told.push(text),
    offer: (text, action) => {
      offers.push({ text, run: action.run });
      return () => {};
    },
    useEnglish: async () => {
      language = "en";
      return null;
    },
    notifyError: (text) => told.push(text),
    logError: () => {},
  });
  live.listen();
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload as never);
  return { live, calls, told, offers, emit, names: () => calls.map(([name]) => name) };
}

describe("transcription while recording, on the page", () => {
  it.each([
    { what: "the core has it on", credential: CREDENTIAL, enabled: true, covers: true, calls: ["start_live_transcription"] },
    { what: "the core has it off", credential: CREDENTIAL, enabled: false, covers: false, calls: ["start_live_transcription"] },
    { what: "no credential yet", credential: null, enabled: true, covers: false, calls: [] },
  ])("starts a track's live transcription only with a credential: $what", async ({ credential, enabled, covers, calls }) => {
    const { live, names } = harness({ credential, enabled });
    await live.begin(PATH, "microphone", 5);
    expect(names()).toEqual(calls);
    expect(live.covers(PATH)).toBe(covers);
    // The live transcript shows for a recording transcribed live, and goes with the next one's start.
    expect(live.active.get()).toBe(covers);
    live.reset(false);
    expect(live.active.get()).toBe(false);
  });

  it("sends the service and language of now, then takes the transcript the core holds", async () => {
    const { live, calls } = harness();
    await live.begin(PATH, "microphone", 5);
    expect(await live.finish(PATH)).toEqual(HEARD);
    expect(calls.slice(1)).toEqual([
      ["resume_live_transcription", { provider: "taliro-cloud", model: "transcribing", apiKey: "sk-1", endpoint: CREDENTIAL.endpoint, language: "nl" }],
      ["finish_live_transcription", { path: PATH }],
    ]);
    live.forget(PATH);
    expect(live.covers(PATH)).toBe(false);
  });

  it("finishes a meeting's two tracks in one call, with the system track's lead", async () => {
    const { live, calls } = harness();
    const tracks = { microphonePath: PATH, systemPath: "/tmp/taliro_companion_s.wav", sysLeadMs: -40 };
    expect(await live.finishMeeting(tracks)).toEqual({ microphone: HEARD, other: HEARD });
    expect(calls.map(([name]) => name)).toEqual(["resume_live_transcription", "finish_live_meeting_transcription"]);
    expect(calls[1]![1]).toEqual({ micPath: PATH, systemPath: tracks.systemPath, sysLeadMs: -40 });
  });

  it("tells of each kind of pause once per recording, though each track pauses", async () => {
    const { live, told, offers, emit, calls } = harness();
    for (const track of ["microphone", "system"]) {
      emit("live-transcription-paused", { track, reason: "credit", message: "Insufficient credit" });
      emit("live-transcription-paused", { track, reason: "language", message: "Only English" });
    }
    expect(told).toEqual([CREDIT_PAUSE_TEXT]);
    expect(offers.map((offer) => offer.text)).toEqual(["Only English"]);

    expect(offers[0]!.run()).toBe(true);
    await vi.waitFor(() => expect(calls.at(-1)).toEqual(["resume_live_transcription", expect.objectContaining({ language: "en" })]));

    live.reset(false);
    emit("live-transcription-paused", { track: "microphone", reason: "credit", message: "Insufficient credit" });
    expect(told).toEqual([CREDIT_PAUSE_TEXT, CREDIT_PAUSE_TEXT]);
  });

  it("shows each segment as the core reports it, and a new recording starts empty", () => {
    const { live, emit } = harness();
    emit("live-transcript-segment", { track: "microphone", index: 0, start: 0, end: 30, state: "done", transcript: HEARD });
    expect(live.lines.get().map((line) => line.text)).toEqual(["heard"]);
    live.reset(false);
    expect(live.lines.get()).toEqual([]);
  });

  it("shows a recovered recording's text so far in time order until it is transcribed, discarded or another recording starts", () => {
    const { live } = harness();
    const segment = (track: string, index: number, start: number, text: string) => ({
      track,
      index,
      start,
      end: start + 30,
      state: "done",
      transcript: { text, segments: [] },
    });
    const meeting = [segment("system", 0, 2, "Hello"), segment("microphone", 1, 30, "Hi there"), segment("microphone", 0, 0, "Morning")];
    for (const end of [() => live.transcribed(), () => live.forget(PATH), () => live.reset(false)]) {
      live.showSoFar(meeting, true);
      expect(live.soFar.get().map((line) => [line.speaker, line.text])).toEqual([
        ["person 1", "Morning"],
        ["person 2", "Hello"],
        ["person 1", "Hi there"],
      ]);
      expect(live.lines.get()).toEqual([]);
      end();
      expect(live.soFar.get()).toEqual([]);
    }
    live.showSoFar([segment("microphone", 0, 0, "Morning")], false);
    expect(live.soFar.get().map((line) => [line.speaker, line.text])).toEqual([[null, "Morning"]]);
  });
});
