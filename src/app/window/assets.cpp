/*
 * Unpacks the page bundled into the executable into a map from request path to bytes and media
 * type. For EmbeddedAssets::load, collect walks the resource tree, read_resource copies out each
 * file and content_type_for labels it; the first failure ends the walk and travels back as error
 * text. After that, find answers from the map without touching the bundle.
 */
#include "app/window/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <gio/gio.h>

#include "app/window/glib_ptr.hpp"
#include "base/try.hpp"

// Generated from the page's build output by glib-compile-resources.
extern "C" void taliro_ui_register_resource(void);
extern "C" GResource* taliro_ui_get_resource(void);

namespace taliro::window {
namespace {

// Has no trailing slash: collect cuts this many characters off a path, and the slash that remains
// starts the request path, as in /assets/a.js.
constexpr std::string_view kPageRoot = "/com/mervantis/taliro-companion/ui";
// Lies outside kPageRoot, so collect does not pick it up as a page file.
constexpr const char* kBridgeScript = "/com/mervantis/taliro-companion/bridge/bridge.js";

// The embedded bundle, set up on first use.
GResource* bundle() {
    // The static initializer runs once even when first calls coincide, so the resource is
    // registered a single time.
    static GResource* const resource = [] {
        taliro_ui_register_resource();
        return taliro_ui_get_resource();
    }();
    return resource;
}

tl::expected<std::string, std::string> read_resource(const std::string& path) {
    GErrorOut error;
    // The lookup yields the bytes already decompressed.
    GBytesPtr bytes(
        g_resource_lookup_data(bundle(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error.out()));
    if (!bytes)
        return tl::unexpected("cannot read the embedded file " + path + ": " + error.message());
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

// Walks the embedded directory below `dir` (which ends with '/') and adds each file.
tl::expected<void, std::string> collect(const std::string& dir,
                                        std::map<std::string, Asset, std::less<>>& files) {
    GErrorOut error;
    gchar** children = g_resource_enumerate_children(bundle(), dir.c_str(),
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, error.out());
    if (children == nullptr)
        return tl::unexpected("cannot list the embedded directory " + dir + ": " + error.message());
    // Frees the list on every way out, including the early returns when a child fails.
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(children, &g_strfreev);
    for (gchar** child = children; *child != nullptr; ++child) {
        const std::string path = dir + *child;
        // Enumeration marks a subdirectory with a trailing slash, which is also the form collect
        // expects for dir.
        if (path.back() == '/') {
            if (auto nested = collect(path, files); !nested) return nested;
            continue;
        }
        TALIRO_TRY(auto bytes, read_resource(path));
        std::string request_path = path.substr(kPageRoot.size());
        // The view points into the static type table, not into request_path, so it stays valid
        // after the path is moved.
        const std::string_view type = content_type_for(request_path);
        files.emplace(std::move(request_path), Asset{std::move(bytes), type});
    }
    return {};
}

}  // namespace

tl::expected<EmbeddedAssets, std::string> EmbeddedAssets::load() {
    std::map<std::string, Asset, std::less<>> files;
    TALIRO_RETURN_IF_ERROR(collect(std::string(kPageRoot) + "/", files));
    // find maps "/" to this file, so a bundle without it is refused here and not at the first
    // request.
    if (!files.contains("/index.html"))
        return tl::unexpected(std::string("the embedded page has no index.html"));
    return EmbeddedAssets(std::move(files));
}

EmbeddedAssets::EmbeddedAssets(std::map<std::string, Asset, std::less<>> files)
    : m_files(std::move(files)) {}

const Asset* EmbeddedAssets::find(std::string_view request_path) const {
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    // Paths must match exactly, case included. The map's transparent comparison takes the view
    // without building a string, and the returned pointer lives only as long as the map entry.
    const auto found = m_files.find(request_path);
    return found == m_files.end() ? nullptr : &found->second;
}

std::string_view content_type_for(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    const auto dot = file_name.rfind('.');
    const auto slash = file_name.rfind('/');
    // A dot before the last slash belongs to a directory: in /v1.2/readme the dot is at 3 and the
    // last slash at 5, so the result is application/octet-stream.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(file_name.substr(dot));
        // The table holds lower-case suffixes, so .JS has to become .js first; ASCII folding does
        // not depend on the locale.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        for (const auto& [suffix, type] : kTypes)
            if (suffix == extension) return type;
    }
    return "application/octet-stream";
}

tl::expected<std::string, std::string> load_bridge_script() {
    return read_resource(kBridgeScript);
}

}  // namespace taliro::window
