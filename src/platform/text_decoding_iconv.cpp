#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "base/utf8.hpp"
#include "platform/c_handle.hpp"
#include "platform/encoding_labels.hpp"
#include "platform/text_decoding.hpp"

namespace taliro {
namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

using IconvHandle = CHandle<void, ::iconv_close>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes from 0x80 up stand for the private-use characters U+F780 to U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
            continue;
        }
        const unsigned code_point = 0xF700u + byte;
        out.push_back(static_cast<char>(0xE0u | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu)));
        out.push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
    }
    return out;
}

}  // namespace

std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = content_type.find(';', start + 1);
        const std::string_view parameter = trim(content_type.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return std::string(value);
        }
        start = end;
    }
    return std::nullopt;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
    const auto listed = converter_name_for_label(charset);
    if (listed == "UTF-8") return to_valid_utf8(bytes);
    if (listed == kReplacementEncoding) return bytes.empty() ? "" : std::string(kReplacement);
    if (listed == kUserDefinedEncoding) return decode_user_defined(bytes);
    // Beyond the standard's list, whatever the system's converter knows.
    const std::string name = listed ? std::string(*listed) : lower(charset);

    const iconv_t raw = ::iconv_open("UTF-8", name.c_str());
    // A charset known nowhere: UTF-8 is by far the likeliest, and lossy decoding
    // keeps the text.
    if (raw == reinterpret_cast<iconv_t>(-1)) return to_valid_utf8(bytes);
    const IconvHandle cd(raw);

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* next = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t done = ::iconv(raw, &in, &in_left, &next, &out_left);
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or a sequence cut off at the end: replace one byte and go on.
        out.append(kReplacement);
        ++in;
        --in_left;
    }
    char* next = buffer;
    std::size_t out_left = sizeof buffer;
    ::iconv(raw, nullptr, nullptr, &next, &out_left);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    // glibc writes code points beyond U+10FFFF as the long forms of old UTF-8 ("UCS-4" input, or
    // six-byte sequences under labels such as "ISO-10646/UTF8"); those are not UTF-8 either.
    return to_valid_utf8(out);
}

}  // namespace taliro
