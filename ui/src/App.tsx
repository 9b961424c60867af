import { useEffect } from "preact/hooks";
import { invoke } from "./bridge";
import { LowBalanceBanner, OutOfCreditDialog, TopUpDialog } from "./components/Credit";
import { SummaryEditor, TranscriptEditor } from "./components/Editors";
import { Header } from "./components/Header";
import { HistoryDialog } from "./components/HistoryDialog";
import { SettingsDialog } from "./components/SettingsDialog";
import { StyleBar } from "./components/StyleBar";
import { StylesDialog } from "./components/StylesDialog";
import { Toasts } from "./components/Toasts";
import { account, startAccount } from "./stores/account";
import { config, loadConfig } from "./stores/config";
import { loadHistory } from "./stores/history";
import { session } from "./stores/session";
import { recoveredRecording } from "./stores/capture";
import { useStore } from "./stores/store";

function MainPage() {
  const { dialog } = useStore(session);
  const { banner, topUpOpen, outOfCreditOpen } = useStore(account);
  return (
    <>
      <main class="page">
        <Header />
        {/* The capture panel (recording, meeting capture, upload, recovery banner and progress) goes here. */}
        <div id="capture-panel" class="capture-slot" />
        <TranscriptEditor />
        <StyleBar />
        <SummaryEditor />
        <footer class="footer">Audio is processed via Taliro Cloud and is not stored on any server.</footer>
      </main>
      {dialog === "settings" && <SettingsDialog />}
      {dialog === "styles" && <StylesDialog />}
      {dialog === "history" && <HistoryDialog />}
      {banner.visible && <LowBalanceBanner />}
      {topUpOpen && <TopUpDialog />}
      {outOfCreditOpen && <OutOfCreditDialog />}
    </>
  );
}

export function App() {
  const { loaded } = useStore(config);

  useEffect(() => {
    void loadConfig();
    const stopAccount = startAccount();
    void loadHistory();
    invoke("find_recoverable_recording").then(
      (found) => recoveredRecording.set(found),
      () => recoveredRecording.set(null),
    );
    return stopAccount;
  }, []);

  return (
    <>
      {loaded ? (
        <MainPage />
      ) : (
        <main class="page loading">
          <h1>Taliro Companion</h1>
          <p class="muted">Loading…</p>
        </main>
      )}
      <Toasts />
    </>
  );
}
