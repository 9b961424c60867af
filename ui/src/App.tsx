import { useEffect } from "preact/hooks";
import { CallBanner } from "./calls/CallBanner";
import { CallSettingsSection } from "./calls/CallSettingsSection";
import { CapturePanel } from "./capture/CapturePanel";
import { LowBalanceBanner } from "./credit/LowBalanceBanner";
import { Header } from "./Header";
import { ReportEditor, TranscriptEditor } from "./session/Editors";
import { lazyView, preloadLazyViews } from "./shared/lazyView";
import { Toasts } from "./shared/Toasts";
import { useStore } from "./shared/useStore";
import { useStores } from "./shared/storesContext";
import { StyleBar } from "./styles/StyleBar";
import { DropOverlay, TranscribingOverlay, VoiceCountDialog } from "./transcription/FileIntakeViews";

const SettingsDialog = lazyView(() => import("./settings/SettingsDialog").then((view) => view.SettingsDialog));
const StylesDialog = lazyView(() => import("./styles/StylesDialog").then((view) => view.StylesDialog));
const HistoryDialog = lazyView(() => import("./history/HistoryDialog").then((view) => view.HistoryDialog));
const TopUpDialog = lazyView(() => import("./credit/Credit").then((view) => view.TopUpDialog));
const OutOfCreditDialog = lazyView(() => import("./credit/Credit").then((view) => view.OutOfCreditDialog));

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

  // The capture panel starts only once the main page shows, and the dialogs load behind it.
  useEffect(() => {
    if (!loaded) return undefined;
    capture.start();
    preloadLazyViews();
    const stopCalls = calls.start();
    const stopTranscription = transcription.start();
    return () => {
      stopCalls();
      stopTranscription();
    };
  }, [loaded]);

  // The configuration document is asked for before the first render (main.tsx).
  useEffect(() => {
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
