#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/command_list.hpp"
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
    ASSERT_FALSE(listed.stdout_data.empty());
    EXPECT_EQ(listed.stdout_data.find('\n'), listed.stdout_data.size() - 1);
    EXPECT_EQ(listed.stdout_data, to_json_text(command_list()) + "\n");
    EXPECT_EQ(listed.stdout_data.rfind(R"({"commands":[{"name":"list_history","args":[]},)", 0),
              0U);

    const auto extra = run_app(root.path(), {"--list-commands", "now"});
    EXPECT_EQ(extra.exit_code, 2);
    EXPECT_EQ(extra.stdout_data, "");
}

}  // namespace
}  // namespace taliro
