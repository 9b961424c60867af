#pragma once

#include <cstdint>
#include <string>

namespace taliro::cloud_local {

// Money is counted in millionths of a euro, so that small charges add up exactly.
using Micros = std::int64_t;
inline constexpr Micros kMicrosPerEuro = 1'000'000;

// The published tariff: transcription per minute of audio (charged by the second), chat per
// thousand characters of prompt and answer together.
inline constexpr Micros kTranscriptionPerMinute = 10'000;    // EUR 0.01
inline constexpr Micros kChatPerThousandCharacters = 1'000;  // EUR 0.001
// Below this balance the account is reported as low.
inline constexpr Micros kLowBalance = kMicrosPerEuro;

inline Micros transcription_cost(double seconds) {
    const auto milliseconds = static_cast<std::int64_t>(seconds * 1000.0 + 0.5);
    return (milliseconds * kTranscriptionPerMinute + 59'999) / 60'000;
}

inline Micros chat_cost(std::size_t characters) {
    return (static_cast<Micros>(characters) * kChatPerThousandCharacters + 999) / 1000;
}

// "€1.23" style amounts for messages and pages; parts of a cent are shown exactly ("€0.0001").
std::string euros(Micros amount);
double to_euros(Micros amount);

// The tariff in one line, for the pages and the README.
std::string tariff_text();

}  // namespace taliro::cloud_local
