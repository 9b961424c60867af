import { expect, it } from "vitest";
import { useStandInBridge } from "./standInBridge";

const bridge = useStandInBridge();

it("makes each set of stores afresh, sharing no state with another set", async () => {
  bridge.answers.load_app_config = () => JSON.stringify({ language: "en", summaryStyles: [{ id: "a", name: "A", systemPrompt: "s", userPrompt: "u" }] });
  const first = bridge.stores();
  const second = bridge.stores();
  await first.config.load();
  first.session.editTranscript("words");
  first.toasts.notify("one", "info");
  second.toasts.notify("two", "info");
  expect(second.config.state.get()).toMatchObject({ loaded: false, document: { language: "nl" } });
  expect(second.session.state.get().transcript).toBe("");
  expect([first, second].map(({ toasts }) => toasts.list.get().map((toast) => toast.id))).toEqual([["toast-1"], ["toast-1"]]);
});
