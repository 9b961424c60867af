/*
 * Answers whether this computer can record what it plays, in two separate ways. One runs sw_vers
 * and compares the macOS version it prints with a fixed minimum; the other asks the audio host for
 * its default output device. Each writes what it found to the diagnostic log before answering, and
 * a refusal carries a sentence giving the reason.
 */
#include "modules/system_audio/support.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "platform/child_process.hpp"

namespace taliro::system_audio {
namespace {

// An unsigned 32-bit decimal number with an optional '+', or 0 when the text is anything else.
std::uint32_t parse_u32_or_zero(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    // Wider than the result: at most UINT32_MAX before a step, ten times that plus nine still
    // fits, so the check after each digit catches every overflow.
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // Without a further separator the count runs past the end and substr stops at the end of
        // the text. Empty text therefore gives one empty part, so the result always has a first
        // element.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Text in quotation marks with the usual escapes, for log lines.
std::string log_quoted(std::string_view text) {
    return to_json_text(OrderedJson(std::string(text)));
}

void log_line(const std::string& details) {
    write_diagnostic_line(fmt::format("[taliro-companion] system_audio_support: {}", details));
}

std::string product_version() {
    const auto result = run_process({.argv = {"sw_vers", "-productVersion"}});
    if (!result || !is_valid_utf8(result->stdout_data)) return {};
    return std::string(trim_white_space(result->stdout_data));
}

}  // namespace

SystemAudioSupport support_from_sw_vers() {
    // The parts are views into this string, so it has to outlive them.
    const std::string version = product_version();
    const auto parts = split(version, '.');
    const std::uint32_t major = parse_u32_or_zero(parts[0]);
    const std::uint32_t minor = parts.size() > 1 ? parse_u32_or_zero(parts[1]) : 0;
    log_line(fmt::format("sw_vers={} major={} minor={}", log_quoted(version), major, minor));

    // 14.3.1 is refused because its minor number is 3, 14.4 passes, and 15 passes with its absent
    // minor number read as 0.
    if (major > 14 || (major == 14 && minor > 3)) return {.supported = true};
    return {.supported = false,
            .reason = fmt::format("Meeting recording needs macOS 14.4 or newer (this Mac runs {}).",
                                  version)};
}

SystemAudioSupport support_from_audio_host(AudioHost& host) {
    const auto device = host.default_output_device();
    if (!device) {
        log_line(fmt::format("output_device=null problem={}", log_quoted(device.error())));
        return {.supported = false,
                .reason =
                    "Meeting recording needs to record what this computer plays, which "
                    "is not possible here. " +
                    device.error()};
    }
    log_line(fmt::format("output_device={}", log_quoted((*device)->name())));
    return {.supported = true};
}

}  // namespace taliro::system_audio
