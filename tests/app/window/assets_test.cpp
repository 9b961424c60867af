/*
 * Checks how the window's page files are found: the content type picked from a file name, the
 * lookup of a request path, and the bundle built into the executable. The lookup is tried on a
 * small hand-made table first, then on the bundle, where the paths referenced by index.html are
 * looked up in turn. The bridge script has a loader of its own and is checked apart.
 */
#include "app/window/assets.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace taliro::window {
namespace {

// A missing extension, or one without a type of its own such as gz, gives
// application/octet-stream; the dot in /dir.d/ does not change that.
TEST(ContentTypeTest, FollowsTheExtensionInAnyCase) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-Ab12.js", "text/javascript"},
        {"/assets/style-Cd34.css", "text/css"},
        {"/icon.SVG", "image/svg+xml"},
        {"/logo.png", "image/png"},
        {"/font.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.d/no-extension", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

TEST(EmbeddedAssetsTest, FindsFilesByRequestPathAndTheRootAsIndex) {
    const EmbeddedAssets assets({{"/index.html", {"<html>", "text/html"}},
                                 {"/assets/app.js", {"run()", "text/javascript"}}});
    ASSERT_NE(assets.find("/"), nullptr);
    EXPECT_EQ(assets.find("/")->bytes, "<html>");
    EXPECT_EQ(assets.find("")->bytes, "<html>");
    EXPECT_EQ(assets.find("/assets/app.js")->content_type, "text/javascript");
    // Paths match exactly: letter case counts, .. is not resolved and the leading slash is
    // required, with the empty path above as the exception.
    for (const char* missing :
         {"/assets/other.js", "/assets/../index.html", "/ASSETS/app.js", "index.html"})
        EXPECT_EQ(assets.find(missing), nullptr) << missing;
}

// The bundle built into the executable: an index.html whose one script and one style sheet
// under /assets/ are embedded too, each with its own content type.
TEST(EmbeddedAssetsTest, TheBuiltPageIsComplete) {
    auto assets = EmbeddedAssets::load();
    ASSERT_TRUE(assets) << assets.error();
    const Asset* index = assets->find("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->content_type, "text/html");

    // Group 1 is the whole path and group 2 the extension. The re delimiter is needed because the
    // pattern contains a closing parenthesis followed by a quote, which would end a plain raw
    // string.
    const std::regex reference(R"re((?:src|href)="(/assets/[^"]+\.(js|css))")re");
    int scripts = 0;
    int sheets = 0;
    for (std::sregex_iterator it(index->bytes.begin(), index->bytes.end(), reference), end;
         it != end; ++it) {
        const std::string path = (*it)[1];
        const Asset* file = assets->find(path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_FALSE(file->bytes.empty()) << path;
        if ((*it)[2] == "js") {
            ++scripts;
            EXPECT_EQ(file->content_type, "text/javascript");
        } else {
            ++sheets;
            EXPECT_EQ(file->content_type, "text/css");
        }
    }
    // Exact counts, so a page in which the pattern matches nothing cannot pass on an empty loop.
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
}

TEST(EmbeddedAssetsTest, TheBridgeScriptIsEmbedded) {
    auto script = load_bridge_script();
    ASSERT_TRUE(script) << script.error();
    EXPECT_NE(script->find("__TALIRO__"), std::string::npos);
}

}  // namespace
}  // namespace taliro::window
