#include "base/json_reader.hpp"

namespace taliro {

tl::expected<nlohmann::json, std::string> read_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        std::string_view message = error.what();
        // "[json.exception.parse_error.101] parse error at ...; last read: '<text>'"
        if (const auto prefix_end = message.find("] "); prefix_end != std::string_view::npos)
            message.remove_prefix(prefix_end + 2);
        if (const auto quoted = message.find("; last read: "); quoted != std::string_view::npos)
            message = message.substr(0, quoted);
        return tl::unexpected(std::string(message));
    } catch (const nlohmann::json::out_of_range&) {
        // A number beyond the range of a double, such as 1e400. The library's text would quote
        // it, so it is named without.
        return tl::unexpected(std::string("number overflow"));
    }
}

}  // namespace taliro
