/*
 * Runs real programs through run_process and checks what it hands back: exit code or signal, both
 * output streams, or an error text when the program cannot be started.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/child_process.hpp"

namespace taliro {
namespace {

TEST(ChildProcessTest, ReportsExitCodesSignalsAndBothStreams) {
    const auto ok = run_process({.argv = {"sh", "-c", "printf out; printf err >&2; exit 3"}});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->exit_code, 3);
    EXPECT_FALSE(ok->signal);
    EXPECT_EQ(ok->stdout_data, "out");
    EXPECT_EQ(ok->stderr_data, "err");

    // $$ is the shell's own process id, so the shell itself dies of the signal; exit_code is then
    // empty.
    const auto killed = run_process({.argv = {"sh", "-c", "kill -TERM $$"}});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->exit_code);
    EXPECT_EQ(killed->signal, SIGTERM);
}

TEST(ChildProcessTest, ArgumentsAreNeverInterpretedByAShell) {
    // printf repeats its format for each argument left, so every | marks where one argument ended.
    const auto result = run_process({.argv = {"printf", "%s|", "$(id)", "a b", ";", "'q'"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout_data, "$(id)|a b|;|'q'|");
}

TEST(ChildProcessTest, LargeInputAndOutputFlowWithoutDeadlock) {
    // Five MiB is more than a pipe normally buffers: writing all input before reading any output
    // would leave cat and the parent blocked on each other.
    const std::string input(5 * 1024 * 1024, 'x');
    const auto result =
        run_process({.argv = {"sh", "-c", "cat; cat /dev/null >&2"}, .stdin_data = input});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout_data.size(), input.size());
}

TEST(ChildProcessTest, EnvironmentCanBeSetAndRemoved) {
    ::setenv("TALIRO_TEST_REMOVED", "present", 1);
    // ${NAME-gone} yields "gone" only when the variable is unset, so an empty value would not pass
    // as removed.
    const auto result =
        run_process({.argv = {"sh", "-c", "printf '%s/%s' \"$A\" \"${TALIRO_TEST_REMOVED-gone}\""},
                     .env = {{"A", "set"}, {"TALIRO_TEST_REMOVED", std::nullopt}}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout_data, "set/gone");
}

TEST(ChildProcessTest, AMissingProgramIsAnErrorNamingIt) {
    const auto result = run_process({.argv = {"/nonexistent/ffmpeg", "-version"}});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("/nonexistent/ffmpeg"), std::string::npos);
}

}  // namespace
}  // namespace taliro
