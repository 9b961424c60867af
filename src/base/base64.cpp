#include "base/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace taliro {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

}  // namespace

tl::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return tl::unexpected(std::string("Invalid input length."));

    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    const std::size_t symbols = text.size() - padding;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::uint8_t value = kDecodeTable[c];
        if (value == kInvalid) {
            if (c == '=') return tl::unexpected(fmt::format("Invalid padding at offset {}.", i));
            return tl::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
        }
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
        }
    }
    // Padded input leaves 2 or 4 unused bits; they must be zero, or two texts would decode to the
    // same bytes.
    if ((bits & ((1U << bit_count) - 1)) != 0)
        return tl::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                          static_cast<unsigned char>(text[symbols - 1]),
                                          symbols - 1));
    return bytes;
}

}  // namespace taliro
