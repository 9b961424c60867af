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

// The error for the first symbol at or after `from` that is not in the alphabet.
std::string symbol_error(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (kDecodeTable[static_cast<unsigned char>(text[i])] != kInvalid) ++i;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') return fmt::format("Invalid padding at offset {}.", i);
    return fmt::format("Invalid symbol {}, offset {}.", c, i);
}

}  // namespace

tl::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return tl::unexpected(std::string("Invalid input length."));

    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    const std::size_t symbols = text.size() - padding;

    // A recording arrives as one text of a hundred megabytes or more: whole groups of four
    // symbols are decoded straight into a buffer of the final size, without per-byte growth.
    std::string bytes(symbols * 6 / 8, '\0');
    char* out = bytes.data();
    const std::size_t whole = symbols / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint8_t a = kDecodeTable[static_cast<unsigned char>(text[i])];
        const std::uint8_t b = kDecodeTable[static_cast<unsigned char>(text[i + 1])];
        const std::uint8_t c = kDecodeTable[static_cast<unsigned char>(text[i + 2])];
        const std::uint8_t d = kDecodeTable[static_cast<unsigned char>(text[i + 3])];
        // Valid values fit in six bits; the invalid mark does not.
        if (((a | b | c | d) & 0xC0) != 0) return tl::unexpected(symbol_error(text, i));
        const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                                    (std::uint32_t{c} << 6) | std::uint32_t{d};
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>((group >> 8) & 0xFF);
        *out++ = static_cast<char>(group & 0xFF);
    }

    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = whole; i < symbols; ++i) {
        const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i])];
        if (value == kInvalid) return tl::unexpected(symbol_error(text, i));
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            *out++ = static_cast<char>((bits >> bit_count) & 0xFF);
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
