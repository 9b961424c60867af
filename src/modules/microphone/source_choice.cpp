/*
 * Picks the input device for a recording by listing the host's sources afresh on each call and
 * matching the asked name exactly against them. A failed listing is passed on as the error, while
 * an absent device still yields a usable choice.
 */
#include "modules/microphone/source_choice.hpp"
#include "base/try.hpp"

#include <algorithm>

namespace taliro::microphone {
std::string no_microphone() {
    return "No microphone was found.";
}

tl::expected<SourceChoice, std::string> choose_source(AudioHost& host,
                                                      const std::optional<std::string>& asked) {
    TALIRO_TRY(const auto sources, host.input_sources());
    // This must come before front(), which is undefined on an empty list.
    if (sources.empty()) return tl::unexpected(no_microphone());
    // The default comes first.
    const std::string& fallback = sources.front().name;
    if (!asked || asked->empty()) return SourceChoice{.name = fallback, .follows_default = true};
    const bool present =
        std::any_of(sources.begin(), sources.end(),
                    [&](const InputSource& source) { return source.name == *asked; });
    // follows_default stays false here even when the asked name is that of the default source.
    if (present) return SourceChoice{.name = *asked};
    return SourceChoice{
        .name = fallback,
        .warning =
            "The chosen microphone is not available; recording from the default microphone "
            "instead.",
        .follows_default = true,
    };
}

}  // namespace taliro::microphone
