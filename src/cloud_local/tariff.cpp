#include "cloud_local/tariff.hpp"

#include <fmt/format.h>

namespace taliro::cloud_local {

double to_euros(Micros amount) {
    return static_cast<double>(amount) / static_cast<double>(kMicrosPerEuro);
}

std::string euros(Micros amount) {
    return fmt::format("€{:.2f}", to_euros(amount));
}

std::string tariff_text() {
    return fmt::format("transcription €{:.2f} per audio minute; chat €{:.3f} per 1,000 characters",
                       to_euros(kTranscriptionPerMinute), to_euros(kChatPerThousandCharacters));
}

}  // namespace taliro::cloud_local
