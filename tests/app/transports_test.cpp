/*
 * Runs the application through its command line and checks what a calling program depends on: exit
 * status, standard output and standard error. In invoke mode one run carries out one command, so
 * what a later call sees of an earlier one comes from the files under the test's root. In headless
 * mode one run takes a request per line and writes JSON lines, in which events are mixed with the
 * answers and have to be filtered out first.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/executable.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::json_lines;
using testing::run_app;
using testing::TempDir;

TEST(InvokeTransportTest, ResultErrorAndRejectionHaveTheirOwnStreamAndStatus) {
    TempDir root;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        bool err_empty;
    };
    // Status 0 puts the result on standard output, and status 1 puts the command's own error there
    // as JSON. Status 2 marks a call that was not accepted: standard output stays empty and the
    // message goes to standard error.
    const std::vector<Case> cases = {
        {{"invoke", "list_history"}, 0, "[]\n", true},
        {{"invoke", "load_app_config", "{}"}, 0, "null\n", true},
        {{"invoke", "delete_history_entry", R"({"id":"a/b"})"},
         1,
         "{\"message\":\"Invalid history entry ID format\",\"type\":\"ValidationError\"}\n",
         true},
        {{"invoke", "open_dialog", "{}"},
         1,
         "{\"message\":\"The command open_dialog is only available in the application's "
         "window.\",\"type\":\"ValidationError\"}\n",
         true},
        {{"invoke", "no_such_command"}, 2, "", false},
        {{"invoke", "read_text_file", "{}"}, 2, "", false},
        {{"invoke", "list_history", "{not json"}, 2, "", false},
        {{"invoke"}, 2, "", false},
        {{"--bogus"}, 2, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = run_app(root.path(), c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_data;
        EXPECT_EQ(result.stdout_data, c.out);
        EXPECT_EQ(result.stderr_data.empty(), c.err_empty) << result.stderr_data;
    }
}

TEST(InvokeTransportTest, ConfigSavedByOneCallIsReadByTheNext) {
    TempDir root;
    const std::string text = "{\"language\":\"nl\",\"note\":\"één\"}";
    ASSERT_EQ(run_app(root.path(), {"invoke", "save_app_config", json{{"configData", text}}.dump()})
                  .exit_code,
              0);
    const auto loaded = run_app(root.path(), {"invoke", "load_app_config"});
    // The text comes back as one JSON string and is compared as saved, not as a parsed object; the
    // é also checks that non-ASCII text survives both runs.
    EXPECT_EQ(json::parse(loaded.stdout_data), text);
    EXPECT_TRUE(
        std::filesystem::exists(root / "data" / "com.mervantis.taliro-companion" / "config.json"));
}

TEST(HeadlessTransportTest, AnswersEveryLineAndSurvivesGarbage) {
    TempDir root;
    // The blank line is expected to get no answer: one more reply with a null id would make the
    // count below five.
    const std::string input =
        R"({"id":1,"cmd":"list_history"})"
        "\n"
        R"({"id":"two","cmd":"delete_history_entry","args":{"id":"a/b"}})"
        "\n"
        "not json\n"
        "\n"
        "[1,2]\n"
        R"({"id":{"nested":true},"cmd":7})"
        "\n"
        R"({"cmd":"list_history"})"
        "\n"
        R"({"id":6,"cmd":"nope"})"
        "\n"
        R"({"id":7,"cmd":"read_text_file","args":[]})"
        "\n"
        "{\"id\":8,\"cmd\":\"list_history\",\"args\":{\"x\":\"\xFF\"}}\n"
        R"({"id":9,"cmd":"save_app_config","args":{"configData":"c"}})";  // no final newline
    const auto result = run_app(root.path(), {"--headless"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_data;

    // Keyed by the id as JSON text, so the string id keeps its quotes in the key. Answers with a
    // null id overwrite each other under one key, which is why they are counted separately.
    std::map<std::string, json> by_id;
    int null_ids = 0;
    for (const auto& line : json_lines(result.stdout_data)) {
        if (line.contains("event")) continue;
        ASSERT_TRUE(line.contains("id")) << line;
        if (line["id"].is_null()) ++null_ids;
        by_id[line["id"].dump()] = line;
    }
    EXPECT_EQ(by_id["1"], json({{"id", 1}, {"ok", json::array()}}));
    // A known command given a bad id value answers with error; an unknown name, a cmd that is not
    // a string or args given as an array answer with rejected.
    EXPECT_EQ(by_id["\"two\""]["error"]["type"], "ValidationError");
    EXPECT_TRUE(by_id[R"({"nested":true})"].contains("rejected"));
    EXPECT_TRUE(by_id["6"]["rejected"].get<std::string>().find("nope") != std::string::npos);
    EXPECT_TRUE(by_id["7"].contains("rejected"));
    EXPECT_EQ(by_id["9"], json({{"id", 9}, {"ok", nullptr}}));
    // "not json", "[1,2]", the request without an id, and the line that is not UTF-8 (so not
    // JSON, and its id cannot be known).
    EXPECT_EQ(null_ids, 4);
}

TEST(HeadlessTransportTest, AnswerLinesKeepTheirKeyOrder) {
    TempDir root;
    const auto result = run_app(root.path(), {"--headless"},
                                R"({"cmd":"list_history","id":5})"
                                "\n");
    // The background cloud registration adds its event line; the answer line is the other one.
    std::string answers;
    // Compared as text, since nlohmann's default json object sorts its keys and parsing would hide
    // the order.
    std::istringstream out(result.stdout_data);
    for (std::string line; std::getline(out, line);)
        if (line.rfind(R"({"event":)", 0) != 0) answers += line + "\n";
    EXPECT_EQ(answers, "{\"id\":5,\"ok\":[]}\n");
}

TEST(CommandLineTest, VersionAndHelp) {
    TempDir root;
    const auto version = run_app(root.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The version is spelled out here and has to change together with the application's.
    EXPECT_EQ(version.stdout_data, "taliro-companion 0.1.5\n");
    const auto help = run_app(root.path(), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* mode : {"--headless", "invoke NAME [ARGS_JSON]", "--version"})
        EXPECT_NE(help.stdout_data.find(mode), std::string::npos) << mode;
}

}  // namespace
}  // namespace taliro
