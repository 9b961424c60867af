/*
 * Reduces a URI to scheme, host and non-default port, then looks for that exact text in the
 * allowed list, whose entries must therefore be in the same reduced form.
 */
#include "app/window/origin.hpp"

#include <algorithm>

#include <glib.h>

#include "app/window/glib_ptr.hpp"

namespace taliro::window {
namespace {

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string lower(const char* text) {
    const GCharPtr folded(g_ascii_strdown(text, -1));
    return folded.get();
}

int default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    // No known default, so a port given with any other scheme stays in the origin.
    return -1;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view uri) {
    const std::string text(uri);
    std::unique_ptr<GUri, GUriUnref> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed.get());
    if (host == nullptr || *host == '\0') return std::nullopt;
    std::string origin = lower(g_uri_get_scheme(parsed.get()));
    const int port = g_uri_get_port(parsed.get());
    const bool default_or_none = port == -1 || port == default_port(origin);
    origin += "://" + lower(host);
    if (!default_or_none) origin += ":" + std::to_string(port);
    return origin;
}

bool OriginPolicy::allows(std::string_view uri) const {
    const auto origin = origin_of(uri);
    return origin && std::find(m_allowed.begin(), m_allowed.end(), *origin) != m_allowed.end();
}

}  // namespace taliro::window
