/*
 * Runs the application with --list-commands and holds the JSON it prints against the name lists
 * kept in the test support code, so that a command or window service added, dropped or moved on
 * one side alone shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_names.hpp"
#include "support/executable.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using testing::run_app;
using testing::TempDir;

TEST(CommandLineTest, ListCommandsPrintsTheTableAsOneLineOfJson) {
    TempDir root;
    const auto listed = run_app(root.path(), {"--list-commands"});
    EXPECT_EQ(listed.exit_code, 0) << listed.stderr_data;
    EXPECT_EQ(listed.stderr_data, "");
    // Needed before the newline check: on empty output find gives npos and size() - 1 wraps round
    // to the same value, so the two would agree.
    ASSERT_FALSE(listed.stdout_data.empty());
    EXPECT_EQ(listed.stdout_data.find('\n'), listed.stdout_data.size() - 1);
    const auto list = nlohmann::json::parse(listed.stdout_data);
    std::vector<std::string> names;
    for (const auto& command : list.at("commands")) names.push_back(command.at("name"));
    // Vectors compare by length and order, so a duplicate or a swapped pair fails as surely as a
    // missing name.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(testing::kCommandNames),
                                              std::end(testing::kCommandNames)));
    EXPECT_EQ(
        list.at("commands").at(0),
        nlohmann::json::parse(
            R"({"name":"list_history","args":[],"result":{"array":{"record":"HistoryEntry"}}})"));
    std::vector<std::string> services;
    for (const auto& service : list.at("services")) services.push_back(service.at("name"));
    EXPECT_EQ(services, std::vector<std::string>(std::begin(testing::kWindowServiceNames),
                                                 std::end(testing::kWindowServiceNames)));

    // An extra word is refused with status 2, and no list is printed.
    const auto extra = run_app(root.path(), {"--list-commands", "now"});
    EXPECT_EQ(extra.exit_code, 2);
    EXPECT_EQ(extra.stdout_data, "");
}

}  // namespace
}  // namespace taliro
