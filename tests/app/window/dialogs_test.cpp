/*
 * Checks the data side of the file and question dialogs, with no window opened. Arguments arrive
 * as JSON and read_args turns them into typed requests, its template argument selecting the
 * service; filter_patterns turns a file filter into glob patterns. On the way back,
 * read_save_choice reads the dialog's answer into a path and an optional filter name, and
 * path_with_filter_extension settles the final file name from those and the filters on offer.
 */
#include "app/window/dialogs.hpp"
#include "app/window/save_choice.hpp"

#include <gtest/gtest.h>

namespace taliro::window {
namespace {

using nlohmann::json;

TEST(FilterPatternsTest, MatchEachExtensionInAnyLetterCase) {
    // Each letter becomes a bracket pair of both cases while digits and dots stay as they are, so
    // m4a gives [mM]4[aA]. The lone * gets no *. prefix, so it also covers names that have no dot.
    EXPECT_EQ(filter_patterns({"Audio", {"mp3", "m4a", "WebM"}}),
              (std::vector<std::string>{"*.[mM][pP]3", "*.[mM]4[aA]", "*.[wW][eE][bB][mM]"}));
    EXPECT_EQ(filter_patterns({"All", {"*"}}), (std::vector<std::string>{"*"}));
    EXPECT_EQ(filter_patterns({"Archive", {"tar.gz"}}),
              (std::vector<std::string>{"*.[tT][aA][rR].[gG][zZ]"}));
}

TEST(DialogRequestTest, ReadsFiltersAndCleansExtensions) {
    auto request =
        read_args<commands::kOpenDialogArgs>("open_dialog", json::parse(R"({"title": "Choose audio",
        "filters": [{"name": "Audio", "extensions": ["mp3", ".wav", "*.ogg"]}, {"name": "JSON", "extensions": ["json"]}]})"));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->title, "Choose audio");
    ASSERT_EQ(request->filters->size(), 2u);
    EXPECT_EQ(request->filters->at(0).name, "Audio");
    // Leading . and *. are stripped on reading, so .wav and *.ogg arrive as wav and ogg;
    // filter_patterns adds its own *. prefix, which would otherwise be doubled.
    EXPECT_EQ(request->filters->at(0).extensions, (std::vector<std::string>{"mp3", "wav", "ogg"}));
    EXPECT_FALSE(request->multiple);

    auto save = read_args<commands::kSaveDialogArgs>(
        "save_dialog",
        json::parse(
            R"({"defaultPath": "summary_2026-01-02_10-30.md", "filters": [{"name": "Markdown", "extensions": ["md"]}]})"));
    ASSERT_TRUE(save) << save.error();
    EXPECT_EQ(save->default_path, "summary_2026-01-02_10-30.md");
    EXPECT_EQ(save->filters->at(0).extensions, (std::vector<std::string>{"md"}));

    // An empty object is a valid request: the filters are then absent, which is not the same as an
    // empty list.
    auto bare = read_args<commands::kOpenDialogArgs>("open_dialog", json::object());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->filters);
}

TEST(DialogRequestTest, ReadsTheQuestionAndItsSeverity) {
    auto ask = read_args<commands::kAskArgs>(
        "ask", json{{"message", "Delete?"}, {"title", "Delete style"}, {"severity", "warning"}});
    ASSERT_TRUE(ask) << ask.error();
    EXPECT_EQ(ask->severity, AskSeverity::Warning);
    EXPECT_EQ(ask->title, "Delete style");
    // Severity stays unset when the request has none; no default is filled in at this stage.
    EXPECT_FALSE(read_args<commands::kAskArgs>("ask", json{{"message", "Sure?"}})->severity);
}

TEST(DialogRequestTest, RejectsMalformedArgumentsWithTheServiceAndKeyNamed) {
    const struct {
        const char* service;
        const char* args;
        const char* says;
    } cases[] = {
        {"open_dialog", R"({"filters": {"name": "Audio"}})",
         "invalid args `filters` for command `open_dialog`: expected an array"},
        {"open_dialog", R"({"filters": [{"name": "Audio"}]})",
         "`filters` for command `open_dialog`: each filter must be an object"},
        {"open_dialog", R"({"filters": [{"name": "Audio", "extensions": [3]}]})",
         "extensions must be strings"},
        {"open_dialog", R"({"filters": [{"name": "Bad", "extensions": ["../x"]}]})",
         "is not a file name extension"},
        {"open_dialog", R"({"filters": [{"name": "Bad", "extensions": [""]}]})",
         "is not a file name extension"},
        {"open_dialog", R"({"multiple": "yes"})", "`multiple` for command `open_dialog`"},
        {"save_dialog", R"({"defaultPath": 5})",
         "invalid args `defaultPath` for command `save_dialog`: expected a string"},
        {"ask", R"({"title": "No message"})", "missing required key `message`"},
        {"ask", R"({"message": "Sure?", "severity": "danger"})",
         "must be \"info\", \"warning\" or \"error\", not \"danger\""},
        {"ask", "[]", "invalid args for command `ask`: expected an object"},
    };
    for (const auto& c : cases) {
        const json args = json::parse(c.args);
        const std::string service = c.service;
        // The service picks the template argument, which must be known at compile time, hence a
        // chain of conditions. error() is read without testing for success first, so each row has
        // to be one that read_args refuses.
        const auto error =
            service == "open_dialog"   ? read_args<commands::kOpenDialogArgs>(service, args).error()
            : service == "save_dialog" ? read_args<commands::kSaveDialogArgs>(service, args).error()
                                       : read_args<commands::kAskArgs>(service, args).error();
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args << " gave: " << error;
    }
}

TEST(SaveChoiceTest, TheChosenFiltersExtensionIsAppendedToANameWithoutIt) {
    // The first extension of a filter is the one that gets added, so Archive adds tar.gz, though a
    // name ending in tgz is accepted as it is.
    const std::vector<FileFilter> filters = {{"Text", {"txt"}},
                                             {"SubRip subtitles", {"srt"}},
                                             {"Archive", {"tar.gz", "tgz"}},
                                             {"All files", {"*"}}};
    // A name already ending in one of the chosen filter's extensions is kept, whatever its letter
    // case. An ending that belongs to another offered filter is replaced, so transcript.txt under
    // SubRip subtitles becomes transcript.srt. An ending that no filter lists counts as part of
    // the name: notes.v2 under Text becomes notes.v2.txt, and x.gz under Archive becomes
    // x.gz.tar.gz because gz alone is not offered.
    const struct {
        const char* path;
        std::optional<std::string> filter;
        const char* saved_at;
    } cases[] = {
        // The suggested name kept while another format was chosen.
        {"/home/a/transcript.txt", "SubRip subtitles", "/home/a/transcript.srt"},
        {"/home/a/transcript.TXT", "SubRip subtitles", "/home/a/transcript.srt"},
        {"/home/a/transcript", "SubRip subtitles", "/home/a/transcript.srt"},
        {"/home/a/transcript.SRT", "SubRip subtitles", "/home/a/transcript.SRT"},
        {"/home/a/notes.srt", "Text", "/home/a/notes.txt"},
        {"/home/a/notes.v2", "Text", "/home/a/notes.v2.txt"},
        {"/home/a/x.tar.gz", "Archive", "/home/a/x.tar.gz"},
        {"/home/a/x.TGZ", "Archive", "/home/a/x.TGZ"},
        {"/home/a/x.gz", "Archive", "/home/a/x.gz.tar.gz"},
        {"/home/a/x.txt", "Archive", "/home/a/x.tar.gz"},
        // A name that merely ends in the letters is no extension.
        {"/home/a/notesrt", "SubRip subtitles", "/home/a/notesrt.srt"},
        {"/home/a/anything.bin", "All files", "/home/a/anything.bin"},
        // No filter chosen, or one the request did not offer: the path as typed.
        {"/home/a/transcript", std::nullopt, "/home/a/transcript"},
        {"/home/a/transcript", "Markdown", "/home/a/transcript"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_with_filter_extension({.path = c.path, .filter = c.filter}, filters),
                  c.saved_at)
            << c.path << " under " << c.filter.value_or("no filter");
}

TEST(SaveChoiceTest, ReadsEveryFormADialogAnswersAndRefusesTheRest) {
    // Two layers: the outer value says the answer was readable, the inner one that a file was
    // chosen, so null is a success with nothing chosen.
    EXPECT_EQ(read_save_choice(json(nullptr)).value(), std::nullopt);
    const auto bare = read_save_choice(json("/tmp/a.txt")).value();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "/tmp/a.txt");
    EXPECT_EQ(bare->filter, std::nullopt);
    const auto chosen = read_save_choice(json{{"path", "/tmp/a"}, {"filter", "Text"}}).value();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, "/tmp/a");
    EXPECT_EQ(chosen->filter, "Text");
    EXPECT_EQ(read_save_choice(json{{"path", "/tmp/a"}, {"filter", nullptr}}).value()->filter,
              std::nullopt);
    // A path is required, as a string that is not empty; a filter alone is not a choice.
    for (const char* refused :
         {R"({"filter": "Text"})", R"({"path": ""})", R"({"path": 3})", "true", R"(["/tmp/a"])"})
        EXPECT_FALSE(read_save_choice(json::parse(refused))) << refused;
}

}  // namespace
}  // namespace taliro::window
