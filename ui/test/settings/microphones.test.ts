import { describe, expect, it } from "vitest";
import type { MicrophoneSource } from "../../src/api/commands";
import { defaultConfig, microphoneSource, serializeConfig, withChanges } from "../../src/settings/config";
import { chosenMicrophone, DEFAULT_MICROPHONE, microphoneOptions } from "../../src/settings/microphones";

const source = (name: string, description: string, isDefault = false): MicrophoneSource => ({ name, description, isDefault });
const HEADSET = source("alsa_input.usb-headset", "USB Headset");
const BUILT_IN = source("alsa_input.pci-analog", "Built-in Audio Analog Stereo", true);
const WEBCAM = source("alsa_input.usb-webcam", "C920 Webcam");

describe("the microphone selector", () => {
  const cases: Array<[string, MicrophoneSource[], Array<[string, string]>]> = [
    [
      "the default source first under its description, the others by description",
      [BUILT_IN, HEADSET, WEBCAM],
      [
        ["", "Built-in Audio Analog Stereo (default)"],
        [WEBCAM.name, "C920 Webcam"],
        [HEADSET.name, "USB Headset"],
      ],
    ],
    ["no source marked as default", [HEADSET], [["", DEFAULT_MICROPHONE], [HEADSET.name, "USB Headset"]]],
    ["only the default source", [BUILT_IN], [["", "Built-in Audio Analog Stereo (default)"]]],
    [
      "a shared description told apart by name, an empty one by name",
      [BUILT_IN, source("b.mic", "USB Mic"), source("a.mic", "USB Mic"), source("bare.mic", " ")],
      [
        ["", "Built-in Audio Analog Stereo (default)"],
        ["bare.mic", "bare.mic"],
        ["a.mic", "USB Mic (a.mic)"],
        ["b.mic", "USB Mic (b.mic)"],
      ],
    ],
  ];
  for (const [name, sources, expected] of cases) {
    it(name, () => {
      expect(microphoneOptions(sources).map(({ value, label }) => [value, label])).toEqual(expected);
    });
  }

  const chosen: Array<[string, string, string]> = [
    ["a listed source", HEADSET.name, HEADSET.name],
    ["the default", "", ""],
    ["a source that vanished", "alsa_input.gone", ""],
    ["the default source saved by name", BUILT_IN.name, ""],
  ];
  for (const [name, saved, shown] of chosen) {
    it(`shows ${name} as ${JSON.stringify(shown)}`, () => {
      expect(chosenMicrophone(microphoneOptions([BUILT_IN, HEADSET]), saved)).toBe(shown);
    });
  }
});

describe("the microphone in the configuration document", () => {
  it("is the default source unless a string names one", () => {
    expect(microphoneSource(defaultConfig())).toBe("");
    expect(microphoneSource({ ...defaultConfig(), microphoneSource: 3 })).toBe("");
    expect(microphoneSource({ ...defaultConfig(), microphoneSource: HEADSET.name })).toBe(HEADSET.name);
  });

  it("is written last when new and keeps its place when changed", () => {
    const first = withChanges(defaultConfig(), { microphoneSource: HEADSET.name });
    expect(serializeConfig(first).endsWith(`"maxFileSizeMb":24,"microphoneSource":"alsa_input.usb-headset"}`)).toBe(true);
    const second = withChanges({ ...first, language: "en" }, { microphoneSource: "" });
    expect(Object.keys(second)).toEqual(["version", "language", "summaryStyles", "activeStyleId", "maxFileSizeMb", "microphoneSource"]);
    expect(second.microphoneSource).toBe("");
  });
});
