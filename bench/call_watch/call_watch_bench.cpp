// The call watcher's cost while nothing happens: it watches the sound server named by
// PULSE_SERVER for a minute (or the seconds given) and prints the processor time this process
// spent, as a share of one core. A recording stream of another application held the whole time
// (bench/call_watch/run starts one) shows that a stream that never ends costs nothing either.

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "modules/calls/call_watcher.hpp"

namespace {

double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    int notices = 0;
    taliro::calls::CallWatcher watcher([&notices](const taliro::calls::CallNotice&) { ++notices; });
    // Connecting and the first listing are start-up, not idling.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (const auto reason = watcher.unavailable_reason()) {
        fmt::print("no sound server: {}\n", *reason);
        return 1;
    }
    const double before = processor_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double spent = processor_seconds() - before;
    fmt::print("idle for {} s: {:.4f} s of processor time, {:.4f} % of one core ({} notices)\n",
               seconds, spent, 100.0 * spent / seconds, notices);
    return 0;
}
