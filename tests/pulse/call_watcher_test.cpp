// Notices calls through a real PulseAudio server that the with-pulseaudio script starts: a null
// source stands in for the microphone, and parecord and paplay, dressed by their properties as a
// calls app or a browser, stand in for other applications.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modules/calls/call_watcher.hpp"
#include "support/background_program.hpp"
#include "support/private_pulse_server.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace taliro::calls {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::wait_until;

// Every notice the watcher gave, as "KIND LABEL", and when.
class NoticeLog {
  public:
    void add(const CallNotice& notice) {
        static constexpr const char* kWords[] = {"offer", "withdrawn", "ended"};
        std::lock_guard lock(m_mutex);
        m_notices.push_back(
            fmt::format("{} {}", kWords[static_cast<int>(notice.kind)], notice.owner.label));
        m_outputs.push_back(fmt::format("{} ({})", notice.output, notice.output_label));
        m_times.push_back(std::chrono::steady_clock::now());
    }
    std::vector<std::string> notices() const {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    // The output each notice named, as "NAME (LABEL)".
    std::vector<std::string> outputs() const {
        std::lock_guard lock(m_mutex);
        return m_outputs;
    }
    // When the notice first came, once it has, within the limit.
    std::optional<std::chrono::steady_clock::time_point> wait_for(const std::string& notice,
                                                                  std::chrono::seconds limit) {
        std::optional<std::chrono::steady_clock::time_point> when;
        wait_until(
            [&] {
                std::lock_guard lock(m_mutex);
                for (std::size_t i = 0; i < m_notices.size(); ++i)
                    if (m_notices[i] == notice) when = m_times[i];
                return when.has_value();
            },
            limit);
        return when;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_notices;
    std::vector<std::string> m_outputs;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

// A recording stream of an application as the server sees it, made by parecord.
std::vector<std::string> recorder(const testing::TempDir& dir, const std::string& binary,
                                  const std::string& source = "microphone") {
    return {"parecord", "--device=" + source, "--property=application.process.binary=" + binary,
            "--property=application.name=" + binary, (dir / (binary + ".wav")).string()};
}

std::chrono::seconds seconds_between(std::chrono::steady_clock::time_point from,
                                     std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from);
}

class CallWatcherTest : public ::testing::Test {
  protected:
    // A watcher whose application is the process given: the test's own children, the stand-ins
    // for other applications, are not its.
    std::unique_ptr<CallWatcher> watcher_of(pid_t application) {
        return std::make_unique<CallWatcher>([this](const CallNotice& notice) { log.add(notice); },
                                             [application](StreamWatchListener& listener) {
                                                 return watch_streams(
                                                     listener, {.this_application = application});
                                             });
    }
    // Stands in for this application in the tests where it records nothing.
    BackgroundProgram application{{"sleep", "600"}};

    // The microphone: a null source, which is no monitor of an output.
    testing::LoadedModule microphone{{"module-null-source", "source_name=microphone"}};
    testing::TempDir dir;
    NoticeLog log;
};

TEST_F(CallWatcherTest, OffersACallsAppsCallAndWithdrawsTheOfferWhenItEnds) {
    // A recorder the application itself started never counts, however long it records.
    BackgroundProgram own(recorder(dir, "zoom-own"));
    const auto watcher = watcher_of(own.pid());
    const auto start = std::chrono::steady_clock::now();
    auto zoom = std::make_unique<BackgroundProgram>(recorder(dir, "zoom"));
    const auto offered = log.wait_for("offer zoom", 60s);
    ASSERT_TRUE(offered) << "no offer came";
    EXPECT_GE(seconds_between(start, *offered), 10s) << "a blip would count";

    zoom.reset();
    ASSERT_TRUE(log.wait_for("withdrawn zoom", 30s)) << "the offer stayed after the call ended";
    EXPECT_EQ(log.notices(), (std::vector<std::string>{"offer zoom", "withdrawn zoom"}));
}

TEST_F(CallWatcherTest, OffersABrowsersCallOnceItAlsoPlays) {
    const auto tone = dir / "tone.wav";
    testing::run_checked({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth",
                          "120", "sine", "440", "vol", "0.1"});
    const auto watcher = watcher_of(application.pid());
    const auto start = std::chrono::steady_clock::now();
    BackgroundProgram listens(recorder(dir, "firefox"));
    // A second browser that only records, as a voice message does, is never offered.
    BackgroundProgram voice_note(recorder(dir, "chromium"));
    BackgroundProgram plays({"paplay", "--property=application.process.binary=firefox",
                             "--property=application.name=firefox", tone.string()});
    const auto offered = log.wait_for("offer firefox", 90s);
    ASSERT_TRUE(offered) << "no offer came";
    EXPECT_GE(seconds_between(start, *offered), 30s);
    EXPECT_EQ(log.notices(), std::vector<std::string>{"offer firefox"});
}

TEST_F(CallWatcherTest, NamesTheOutputACallPlaysToWhenItIsNotTheDefaultOne) {
    const testing::LoadedModule headset(
        {"module-null-sink", "sink_name=headset", "sink_properties=device.description=Headset"});
    const auto tone = dir / "tone.wav";
    testing::run_checked({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth",
                          "120", "sine", "440", "vol", "0.1"});
    const auto watcher = watcher_of(application.pid());
    BackgroundProgram zoom(recorder(dir, "zoom"));
    BackgroundProgram plays({"paplay", "--device=headset",
                             "--property=application.process.binary=zoom",
                             "--property=application.name=zoom", tone.string()});
    ASSERT_TRUE(log.wait_for("offer zoom", 60s)) << "no offer came";
    EXPECT_EQ(log.outputs(), std::vector<std::string>{"headset (Headset)"});
}

TEST_F(CallWatcherTest, OffersASecondApplicationJoiningWhileAnotherHoldsTheMicrophone) {
    const auto watcher = watcher_of(application.pid());
    BackgroundProgram zoom(recorder(dir, "zoom"));
    ASSERT_TRUE(log.wait_for("offer zoom", 60s));
    watcher->offer_dismissed("zoom");

    const auto joined = std::chrono::steady_clock::now();
    BackgroundProgram teams(recorder(dir, "teams"));
    const auto offered = log.wait_for("offer teams", 60s);
    ASSERT_TRUE(offered) << "the second application was missed: "
                         << fmt::format("{}", fmt::join(log.notices(), ", "));
    EXPECT_GE(seconds_between(joined, *offered), 10s);
    EXPECT_EQ(log.notices(), (std::vector<std::string>{"offer zoom", "offer teams"}));
}

TEST_F(CallWatcherTest, KeepsWatchingAcrossARestartOfTheSoundServer) {
    testing::PrivateServer server({"module-null-source source_name=microphone"});
    const testing::ServerAddress address(server.address());
    const auto watcher = watcher_of(application.pid());
    ASSERT_TRUE(wait_until([&] { return !watcher->unavailable_reason(); }, 30s));

    server.kill();
    ASSERT_TRUE(wait_until([&] { return watcher->unavailable_reason().has_value(); }, 30s))
        << "the watch did not notice the server's end";
    server.start();
    ASSERT_TRUE(wait_until([&] { return !watcher->unavailable_reason(); }, 60s))
        << "the watch did not reach the server again: " << *watcher->unavailable_reason();

    BackgroundProgram zoom(recorder(dir, "zoom"));
    EXPECT_TRUE(log.wait_for("offer zoom", 60s)) << "no offer after the restart";
}

}  // namespace
}  // namespace taliro::calls
