#include <gtest/gtest.h>

#include "support/executable.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

TEST(WindowStartTest, WithoutADisplayItSaysSoAndPointsToHeadless) {
    testing::TempDir root;
    const auto result = testing::run_app(
        root.path(), {}, {}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.stderr_data.find("no graphical display"), std::string::npos)
        << result.stderr_data;
    EXPECT_NE(result.stderr_data.find("--headless"), std::string::npos) << result.stderr_data;
}

}  // namespace
}  // namespace taliro
