#pragma once

#include <map>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro::window {

// One file of the page, ready to serve.
struct Asset {
    std::string bytes;
    std::string_view content_type;
};

// The page's files (index.html, one script and one style sheet under /assets/), embedded in the
// executable in compressed form and decompressed once at start-up.
class EmbeddedAssets {
  public:
    // Decompresses every file of the embedded bundle.
    static tl::expected<EmbeddedAssets, std::string> load();
    // Files by request path ("/index.html"), for tests.
    explicit EmbeddedAssets(std::map<std::string, Asset, std::less<>> files);

    // The file for a request path; "/" means "/index.html". Null when there is no such file.
    const Asset* find(std::string_view request_path) const;

  private:
    std::map<std::string, Asset, std::less<>> m_files;
};

// The media type served for a file name, by its extension; unknown kinds are plain bytes.
std::string_view content_type_for(std::string_view file_name);

// The script the window installs into its page to provide window.__TALIRO__.
tl::expected<std::string, std::string> load_bridge_script();

}  // namespace taliro::window
