#include "app/window/drag_drop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace taliro::window {
namespace {

TEST(UriListTest, DecodesLocalFilePaths) {
    const std::string this_host = g_get_host_name();
    const struct {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/ann/meeting.mp3\r\n", {"/home/ann/meeting.mp3"}},
        {"file:///home/ann/My%20Notes/caf%C3%A9%20%231.m4a\r\n",
         {"/home/ann/My Notes/café #1.m4a"}},
        {"# dragged from a file manager\r\nfile:///a.wav\r\n\r\nfile:///b.ogg",
         {"/a.wav", "/b.ogg"}},
        {"file:///a.wav\nfile:///b.ogg\n", {"/a.wav", "/b.ogg"}},
        {"file://localhost/tmp/x.mp3\r\n", {"/tmp/x.mp3"}},
        {"file://" + this_host + "/tmp/y.mp3\r\n", {"/tmp/y.mp3"}},
        {"file://fileserver.example/share/z.mp3\r\n", {}},
        {"https://example.test/audio.mp3\r\nsmb://nas/a.mp3\r\n", {}},
        {"not a uri\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
}

}  // namespace
}  // namespace taliro::window
