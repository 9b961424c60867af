#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace taliro {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when the bytes there are ill-formed.
// The second-byte ranges follow the table of well-formed sequences of the Unicode standard.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const auto cont = [&](std::size_t k, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) {
        return k < s.size() && byte(k) >= lo && byte(k) <= hi;
    };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const std::uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// How many bytes an ill-formed sequence at `i` spans: its lead byte plus the continuation bytes
// that could still belong to it ("maximal subpart"), so each broken character becomes one U+FFFD.
std::size_t invalid_span(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    const std::size_t expected = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 1;
    std::size_t n = 1;
    while (n < expected && i + n < s.size()) {
        const auto b = static_cast<std::uint8_t>(s[i + n]);
        if (b < 0x80 || b > 0xBF) break;
        // A continuation byte outside the lead byte's allowed second-byte range ends the span.
        if (n == 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                       (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F)))
            break;
        ++n;
    }
    return n;
}

bool is_continuation(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

class InvalidUtf8Category : public std::error_category {
  public:
    const char* name() const noexcept override { return "utf8"; }
    std::string message(int) const override { return "stream did not contain valid UTF-8"; }
};

}  // namespace

std::error_code invalid_utf8_error() {
    static const InvalidUtf8Category category;
    return {1, category};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t utf8_boundary_at_or_below(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text.size();
    std::size_t cut = max_bytes;
    // A character is at most four bytes long, so at most three continuation bytes are skipped;
    // stray continuation bytes of ill-formed text are cut through rather than searched past.
    for (int step = 0; step < 3 && cut > 0 && is_continuation(text[cut]); ++step) --cut;
    return is_continuation(text[cut]) ? max_bytes : cut;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_span(bytes, i);
        }
    }
    return out;
}

}  // namespace taliro
