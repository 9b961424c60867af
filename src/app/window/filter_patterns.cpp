/*
 * Builds the glob patterns for one file filter, spelling each ASCII letter as a lower and upper
 * case pair because the glob itself is case-sensitive; "*" stays a pattern for any file.
 */
#include "app/window/dialogs.hpp"

#include <cctype>

namespace taliro::window {

std::vector<std::string> filter_patterns(const FileFilter& filter) {
    std::vector<std::string> patterns;
    for (const std::string& extension : filter.extensions) {
        if (extension == "*") {
            patterns.emplace_back("*");
            continue;
        }
        std::string pattern = "*.";
        for (const char c : extension) {
            const auto byte = static_cast<unsigned char>(c);
            // Digits, dots and non-ASCII bytes are copied as they are: "tar.gz" gives
            // "*.[tT][aA][rR].[gG][zZ]".
            if (std::isalpha(byte) && byte < 0x80) {
                pattern += '[';
                pattern += static_cast<char>(std::tolower(byte));
                pattern += static_cast<char>(std::toupper(byte));
                pattern += ']';
            } else {
                pattern += c;
            }
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

}  // namespace taliro::window
