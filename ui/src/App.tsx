import { useEffect } from "preact/hooks";
import { CapturePanel } from "./components/CapturePanel";
import { LowBalanceBanner, OutOfCreditDialog, TopUpDialog } from "./components/Credit";
import { SummaryEditor, TranscriptEditor } from "./components/Editors";
import { DropOverlay, TranscribingOverlay, VoiceCountDialog } from "./components/FileIntake";
import { Header } from "./components/Header";
import { HistoryDialog } from "./components/HistoryDialog";
import { SettingsDialog } from "./components/SettingsDialog";
import { StyleBar } from "./components/StyleBar";
import { StylesDialog } from "./components/StylesDialog";
import { Toasts } from "./components/Toasts";
import { account, startAccount } from "./stores/account";
import { config, loadConfig } from "./stores/config";
import { session } from "./stores/session";
import { findRecoverableRecording, startCapturePanel } from "./stores/capture";
import { useStore } from "./stores/store";

function MainPage() {
  const { dialog } = useStore(session);
  const { banner, topUpOpen, outOfCreditOpen } = useStore(account);
  return (
    <>
      <main class="page" tabIndex={-1}>
        <Header />
        <CapturePanel />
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
      <VoiceCountDialog />
      <DropOverlay />
      <TranscribingOverlay />
    </>
  );
}

export function App() {
  const { loaded } = useStore(config);

  // The capture panel starts only once the main page shows.
  useEffect(() => (loaded ? startCapturePanel() : undefined), [loaded]);

  useEffect(() => {
    void loadConfig();
    const stopAccount = startAccount();
    void findRecoverableRecording();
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
