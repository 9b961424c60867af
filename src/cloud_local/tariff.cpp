#include "cloud_local/tariff.hpp"

#include <fmt/format.h>

namespace taliro::cloud_local {

double to_euros(Micros amount) {
    return static_cast<double>(amount) / static_cast<double>(kMicrosPerEuro);
}

std::string euros(Micros amount) {
    // Whole cents as cents; a smaller part with every digit it has, so that a balance of a
    // hundredth of a cent is not shown as nothing.
    const Micros size = amount < 0 ? -amount : amount;
    std::string digits = fmt::format("{:06d}", size % kMicrosPerEuro);
    while (digits.size() > 2 && digits.back() == '0') digits.pop_back();
    return fmt::format("{}€{}.{}", amount < 0 ? "-" : "", size / kMicrosPerEuro, digits);
}

std::string tariff_text() {
    return fmt::format("transcription €{:.2f} per audio minute; chat €{:.3f} per 1,000 characters",
                       to_euros(kTranscriptionPerMinute), to_euros(kChatPerThousandCharacters));
}

}  // namespace taliro::cloud_local
