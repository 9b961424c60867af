#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taliro::window {

// The origin of an absolute URI: lower-case scheme and host, and the port unless it is the
// scheme's default ("https://example.com", "http://localhost:1420", "taliro://localhost").
// None for text that is not an absolute URI with a host.
std::optional<std::string> origin_of(std::string_view uri);

// The origins whose pages may use the bridge and be navigated to: the app's own, and the
// development server's when the page comes from there.
class OriginPolicy {
  public:
    explicit OriginPolicy(std::vector<std::string> allowed) : m_allowed(std::move(allowed)) {}

    bool allows(std::string_view uri) const;

  private:
    std::vector<std::string> m_allowed;
};

}  // namespace taliro::window
