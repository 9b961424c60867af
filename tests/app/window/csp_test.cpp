/*
 * Compares the whole Content-Security-Policy as one string, so directive order, separators and the
 * place of the two cloud addresses in connect-src, API base first, are all fixed.
 */
#include "app/window/csp.hpp"

#include <gtest/gtest.h>

namespace taliro::window {
namespace {

TEST(ContentSecurityPolicyTest, ListsTheDirectivesInOrderWithBothCloudBases) {
    EXPECT_EQ(content_security_policy("https://api.example.test", "https://proxy.example.test"),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "connect-src 'self' https://api.example.test https://proxy.example.test; "
              "img-src 'self' data:; font-src 'self'");
}

}  // namespace
}  // namespace taliro::window
