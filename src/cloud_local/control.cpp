/*
 * Changes the upstreams of a running service and checks the token of control requests.
 * change_upstreams edits a copy of the current set, one kind after another, and hands it to the
 * switch after both kinds have been read without error, so a refused body changes nothing. The
 * reply is built from that same copy and tells whether a key is set, not what it is.
 */
#include "cloud_local/control.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "cloud_local/request_json.hpp"

namespace taliro::cloud_local {
namespace {

using nlohmann::json;

// Pairs each JSON name with the Upstreams member it sets. Both loops of change_upstreams run over
// this table, so a kind added here is read and reported alike.
constexpr std::array<std::pair<std::string_view, std::optional<Upstream> Upstreams::*>, 2> kKinds =
    {{{"transcription", &Upstreams::transcription}, {"chat", &Upstreams::chat}}};

// Absent and null both give a successful empty result. An empty string is still text, and the
// caller decides what it means.
tl::expected<std::optional<std::string>, std::string> optional_text(const json& object,
                                                                    const char* name) {
    if (!object.contains(name) || object[name].is_null()) return std::nullopt;
    if (!object[name].is_string()) return tl::unexpected(fmt::format("\"{}\" must be text", name));
    return object[name].get<std::string>();
}

tl::expected<std::optional<Upstream>, std::string> read_upstream(std::string_view kind,
                                                                 const json& value) {
    // This is a success holding nothing, which clears the upstream, unlike the error results
    // below.
    if (value.is_null()) return std::nullopt;
    if (!value.is_object())
        return tl::unexpected(fmt::format("\"{}\" must be null or an object", kind));
    auto base_url = optional_text(value, "base_url");
    auto key = optional_text(value, "key");
    auto model = optional_text(value, "model");
    // Several bad fields give one message, for the first of base_url, key and model. Past this
    // loop the three results can be dereferenced.
    for (const auto* failed : {&base_url, &key, &model})
        if (!*failed) return tl::unexpected(fmt::format("{}: {}", kind, failed->error()));
    if (!*base_url) return tl::unexpected(fmt::format("{}: \"base_url\" is missing", kind));
    if (auto problem = base_url_problem(**base_url))
        return tl::unexpected(fmt::format("{}: {}", kind, *problem));
    // An empty model means the same as none: the model named in the request is then used.
    if (*model && (*model)->empty()) *model = std::nullopt;
    return Upstream{std::move(**base_url), key->value_or(std::string()), std::move(*model)};
}

json described(const std::optional<Upstream>& upstream) {
    if (!upstream) return nullptr;
    return {{"base_url", upstream->base_url},
            {"model", upstream->model ? json(*upstream->model) : json(nullptr)},
            {"has_key", !upstream->key.empty()}};
}

}  // namespace

Reply change_upstreams(UpstreamSwitch& upstreams, std::string_view body) {
    auto parsed = parse_request_json(body);
    if (!parsed) return error_reply(400, "The upstreams are malformed: " + parsed.error() + ".");
    if (!parsed->is_object())
        return error_reply(400, "The upstreams are malformed: the body must be an object.");
    Upstreams next = upstreams.current();
    for (const auto& [kind, member] : kKinds) {
        // With {"chat": null} the chat upstream is cleared and the transcription upstream stays as
        // it was.
        if (!parsed->contains(std::string(kind))) continue;
        auto upstream = read_upstream(kind, (*parsed)[std::string(kind)]);
        if (!upstream) return error_reply(400, "The upstreams are malformed: " + upstream.error());
        next.*member = std::move(*upstream);
    }
    upstreams.replace(next);
    json answer = json::object();
    for (const auto& [kind, member] : kKinds) answer[std::string(kind)] = described(next.*member);
    return json_reply(answer);
}

bool carries_control_token(std::string_view authorization, std::string_view token) {
    constexpr std::string_view kBearer = "Bearer ";
    // Without the test for an empty token, a bare "Bearer " would match a service that has none.
    if (token.empty() || !authorization.starts_with(kBearer)) return false;
    const std::string_view given = authorization.substr(kBearer.size());
    // Equal lengths keep the index below within both strings.
    if (given.size() != token.size()) return false;
    // Differing bits are gathered over the whole token instead of stopping at the first mismatch,
    // so the loop's length does not tell where the texts part.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

}  // namespace taliro::cloud_local
