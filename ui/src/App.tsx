import { useEffect } from "preact/hooks";
import { CallBanner } from "./calls/CallBanner";
import { CallSettingsSection } from "./calls/CallSettingsSection";
import { CapturePanel } from "./capture/CapturePanel";
import { LowBalanceBanner, OutOfCreditDialog, TopUpDialog } from "./credit/Credit";
import { Header } from "./Header";
import { HistoryDialog } from "./history/HistoryDialog";
import { ReportEditor, TranscriptEditor } from "./session/Editors";
import { SettingsDialog } from "./settings/SettingsDialog";
import { Toasts } from "./shared/Toasts";
import { useStore } from "./shared/useStore";
import { useStores } from "./shared/storesContext";
import { StyleBar } from "./styles/StyleBar";
import { StylesDialog } from "./styles/StylesDialog";
import { DropOverlay, TranscribingOverlay, VoiceCountDialog } from "./transcription/FileIntakeViews";

function MainPage() {
  const { session, account } = useStores();
  const { dialog } = useStore(session.state);
  const { banner, topUpOpen, outOfCreditOpen } = useStore(account.state);
  return (
    <>
      <main class="page" tabIndex={-1}>
        <Header />
        <CallBanner />
        <CapturePanel />
        <TranscriptEditor />
        <StyleBar />
        <ReportEditor />
        <footer class="footer">Audio is processed via Taliro Cloud and is not stored on any server.</footer>
      </main>
      {dialog === "settings" && (
        <SettingsDialog>
          <CallSettingsSection />
        </SettingsDialog>
      )}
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
  const { config, account, capture, transcription, calls } = useStores();
  const { loaded } = useStore(config.state);

  // The capture panel starts only once the main page shows.
  useEffect(() => {
    if (!loaded) return undefined;
    capture.start();
    const stopCalls = calls.start();
    const stopTranscription = transcription.start();
    return () => {
      stopCalls();
      stopTranscription();
    };
  }, [loaded]);

  useEffect(() => {
    void config.load();
    const stopAccount = account.start();
    void capture.findRecoverable();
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
