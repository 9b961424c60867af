#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "lib/utf8.hpp"
#include "platform/c_handle.hpp"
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

tl::expected<std::string, std::string> decode_to_utf8(std::string_view bytes,
                                                      std::string_view charset) {
    const std::string label = lower(charset);
    if (label == "utf-8" || label == "utf8") return to_valid_utf8(bytes);

    const iconv_t raw = ::iconv_open("UTF-8", label.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1))
        return tl::unexpected("unsupported charset '" + std::string(charset) + "'");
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
