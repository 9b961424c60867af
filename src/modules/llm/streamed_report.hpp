#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/wire.hpp"

namespace taliro::llm {

// How a streamed report ended: written to its end, stopped by the user, or cut off (the
// connection broke, the server reported an error, or it fell silent for the time limit).
enum class ReportEnding { Complete, Stopped, Cut };

}  // namespace taliro::llm

namespace taliro {

template <>
struct WireEnum<llm::ReportEnding> {
    static constexpr std::string_view name = "ReportEnding";
    static constexpr std::array<std::string_view, 3> values = {"complete", "stopped", "cut"};
};

}  // namespace taliro

namespace taliro::llm {

// A report and how it ended; a stopped or cut report holds the text that had arrived.
struct StreamedReport {
    std::string text;
    ReportEnding ending = ReportEnding::Complete;

    static constexpr auto kWire =
        wire_record("StreamedReport", field("text", &StreamedReport::text),
                    field("ending", &StreamedReport::ending));
};

// What a report written as a stream tells its caller, and asks.
struct ReportStreaming {
    // Each piece of the report's text (its reasoning left out) as it arrives, in order.
    std::function<void(std::string_view text)> on_text;
    // Asked at least once a second; true stops the report and keeps what arrived.
    std::function<bool()> stopped;
};

}  // namespace taliro::llm
