// The shell's answer to "save_dialog" over dialogs that answer from a script, as the window's
// tests drive it: the chosen filter's extension on the path, and the question before replacing a
// file of the name that makes.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/window/dialogs.hpp"
#include "app/window/window_service_host.hpp"
#include "support/temp_dir.hpp"

namespace taliro::window {
namespace {

using nlohmann::json;
using testing::TempDir;

TEST(SaveDialogAnswerTest, ThePathCarriesTheChosenFiltersExtensionAndAReplacementIsAskedFor) {
    TempDir folder;
    testing::write_bytes(folder / "taken.srt", "kept");
    const json filters = json::parse(R"([{"name": "Text", "extensions": ["txt"]},
        {"name": "SubRip subtitles", "extensions": ["srt"]}])");
    const auto at = [&](const char* name) { return (folder / name).string(); };
    const struct Case {
        const char* name;
        json answers;  // what the user answers: the save dialog, then any question
        json settled;  // the shell's answer
        bool asked;    // whether the user was asked about replacing a file
    } cases[] = {
        {"the suggested name under another filter",
         json::array({{{"path", at("transcript.txt")}, {"filter", "SubRip subtitles"}}}),
         {{"path", at("transcript.srt")}, {"filter", "SubRip subtitles"}},
         false},
        {"a bare path chose no filter",
         json::array({at("notes")}),
         {{"path", at("notes")}, {"filter", nullptr}},
         false},
        {"the new name is taken and replaced",
         json::array({{{"path", at("taken")}, {"filter", "SubRip subtitles"}}, true}),
         {{"path", at("taken.srt")}, {"filter", "SubRip subtitles"}},
         true},
        {"the new name is taken and kept",
         json::array({{{"path", at("taken")}, {"filter", "SubRip subtitles"}}, false}), nullptr,
         true},
        // The dialog itself asked about a name the user typed.
        {"a typed name that is taken",
         json::array({{{"path", at("taken.srt")}, {"filter", "SubRip subtitles"}}}),
         {{"path", at("taken.srt")}, {"filter", "SubRip subtitles"}},
         false},
        {"cancelled", json::array({nullptr}), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = folder / "answers.json";
        std::ofstream(script) << c.answers.dump();
        std::filesystem::remove(folder / "answers.json.log");
        auto dialogs = make_scripted_dialogs(script.string());
        ASSERT_TRUE(dialogs) << dialogs.error();
        WindowServiceHost host(**dialogs);
        std::optional<Settlement> settled;
        host.call("save_dialog", {{"defaultPath", at("transcript.txt")}, {"filters", filters}},
                  [&](Settlement settlement) { settled = std::move(settlement); });
        ASSERT_TRUE(settled);
        ASSERT_EQ(settled->outcome, Settlement::Outcome::Ok) << settled->body;
        EXPECT_EQ(json::parse(settled->body), c.settled);

        std::ifstream log(folder / "answers.json.log");
        std::string line;
        std::optional<json> question;
        while (std::getline(log, line))
            if (json::parse(line)["dialog"] == "ask") question = json::parse(line);
        EXPECT_EQ(question.has_value(), c.asked);
        if (question)
            EXPECT_EQ(*question, (json{{"dialog", "ask"},
                                       {"title", "Replace file"},
                                       {"message",
                                        "A file named \"taken.srt\" already exists. Do you want "
                                        "to replace it?"},
                                       {"severity", "warning"}}));
    }
}

}  // namespace
}  // namespace taliro::window
