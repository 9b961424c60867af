#include "app/window/origin.hpp"

#include <gtest/gtest.h>

#include "app/window/url_opener.hpp"

namespace taliro::window {
namespace {

TEST(OriginTest, KeepsSchemeHostAndNonDefaultPort) {
    const struct {
        const char* uri;
        std::optional<std::string> origin;
    } cases[] = {
        {"taliro://localhost/index.html", "taliro://localhost"},
        {"TALIRO://LocalHost/assets/app.js?x=1#top", "taliro://localhost"},
        {"http://localhost:1420/", "http://localhost:1420"},
        {"https://example.com:443/path", "https://example.com"},
        {"http://example.com:80", "http://example.com"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"http://localhost:1420@evil.example/", "http://evil.example"},
        {"about:blank", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"/index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

TEST(OriginPolicyTest, AllowsOnlyTheListedOrigins) {
    const OriginPolicy policy({"taliro://localhost", "http://localhost:1420"});
    for (const char* allowed : {"taliro://localhost/index.html", "taliro://localhost/",
                                "http://localhost:1420/src/main.tsx"})
        EXPECT_TRUE(policy.allows(allowed)) << allowed;
    for (const char* refused :
         {"taliro://elsewhere/index.html", "https://localhost/", "http://localhost:1421/",
          "http://localhost/", "http://localhost:1420.evil.example/", "https://api.example.test/v1",
          "about:blank", "data:text/html,hi", ""})
        EXPECT_FALSE(policy.allows(refused)) << refused;
}

TEST(WebAddressTest, OnlyHttpAndHttpsWithAHost) {
    for (const char* url : {"https://checkout.example.test/pay?session=1", "http://example.test",
                            "HTTPS://Example.test/"})
        EXPECT_TRUE(is_web_address(url)) << url;
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "mailto:someone@example.test",
          "ftp://example.test/", "taliro://localhost/index.html", "https://", "example.test", ""})
        EXPECT_FALSE(is_web_address(url)) << url;
}

}  // namespace
}  // namespace taliro::window
