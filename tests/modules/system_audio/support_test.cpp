/*
 * Checks how the macOS version printed by sw_vers decides whether meetings can be recorded. The
 * fixture puts a shell script of that name first on PATH, so the cases choose the output and do
 * not depend on the machine they run on. A case stores its answer, starts capturing stderr, calls
 * support_from_sw_vers, and then compares the log line, the verdict and the reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "modules/system_audio/support.hpp"
#include "support/temp_dir.hpp"

namespace taliro::system_audio {
namespace {

using testing::TempDir;
using testing::write_bytes;

// Puts a fake `sw_vers` that prints chosen bytes first on PATH, and restores PATH afterwards.
class SwVersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved_path = std::getenv("PATH");
        // The fake answers only the one question the check asks.
        write_bytes(m_bin / "sw_vers",
                    "#!/bin/sh\n"
                    "[ \"$#\" = 1 ] && [ \"$1\" = -productVersion ] && "
                    "cat \"$(dirname \"$0\")/answer\"\n"
                    "exit 3\n");
        ::chmod((m_bin / "sw_vers").c_str(), 0755);
        ::setenv("PATH", (m_bin.string() + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_saved_path.c_str(), 1); }

    void answer(std::string_view bytes) { write_bytes(m_bin / "answer", bytes); }
    // Replaces PATH as a whole with a directory that is never created; taking away just the fake
    // would still let a real sw_vers be found.
    void hide_sw_vers() { ::setenv("PATH", (m_root / "empty").c_str(), 1); }

  private:
    TempDir m_root;
    // Needs m_root to be constructed first, so the order of these two members matters.
    std::filesystem::path m_bin = m_root / "bin";
    std::string m_saved_path;
};

TEST_F(SwVersTest, SupportedFromMacOS14Point4On) {
    struct Case {
        std::string output;
        std::string log;
        bool supported;
        std::string shown_version;
    };
    // Major and minor are compared as whole numbers: 14.10 is newer than 14.4. A part that is
    // absent, not a number or too large counts as 0, so "14.x" is read as 14.0 and refused.
    // Surrounding blanks are dropped, and output that is not UTF-8 counts as empty. That literal
    // is split in two because \xfe would otherwise take the digits "14" into its escape.
    const std::vector<Case> cases = {
        {"14.4\n", R"(sw_vers="14.4" major=14 minor=4)", true, ""},
        {"14.10\n", R"(sw_vers="14.10" major=14 minor=10)", true, ""},
        {"15.0.1\n", R"(sw_vers="15.0.1" major=15 minor=0)", true, ""},
        {"  26.0 \n\n", R"(sw_vers="26.0" major=26 minor=0)", true, ""},
        {"14.3.1\n", R"(sw_vers="14.3.1" major=14 minor=3)", false, "14.3.1"},
        {"13\n", R"(sw_vers="13" major=13 minor=0)", false, "13"},
        {"14.x\n", R"(sw_vers="14.x" major=14 minor=0)", false, "14.x"},
        {"99999999999.9\n", R"(sw_vers="99999999999.9" major=0 minor=9)", false, "99999999999.9"},
        {"\"14\".4\n", R"(sw_vers="\"14\".4" major=0 minor=4)", false, "\"14\".4"},
        {"\xff\xfe"
         "14.4\n",
         R"(sw_vers="" major=0 minor=0)", false, ""},
        {"", R"(sw_vers="" major=0 minor=0)", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // Has to be written before the call, as the script reads the file when it runs.
        answer(c.output);
        ::testing::internal::CaptureStderr();
        const auto support = support_from_sw_vers();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[taliro-companion] system_audio_support: " + c.log + "\n");
        EXPECT_EQ(support.supported, c.supported);
        if (c.supported)
            EXPECT_FALSE(support.reason);
        else
            EXPECT_EQ(support.reason,
                      "Meeting recording needs macOS 14.4 or newer (this Mac runs " +
                          c.shown_version + ").");
    }
}

TEST_F(SwVersTest, AMissingProgramMeansAnEmptyVersion) {
    hide_sw_vers();
    ::testing::internal::CaptureStderr();
    // A program that cannot be started ends like one that prints nothing: version 0.0, not
    // supported, and a reason with nothing after "runs".
    const auto support = support_from_sw_vers();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[taliro-companion] system_audio_support: sw_vers=\"\" major=0 minor=0\n");
    EXPECT_FALSE(support.supported);
    EXPECT_EQ(support.reason, "Meeting recording needs macOS 14.4 or newer (this Mac runs ).");
}

}  // namespace
}  // namespace taliro::system_audio
