// The application where no Secret Service can keep the installation's key: no session bus at all,
// or a session bus whose Secret Service (started on demand) has no keyring to store into. The
// account commands fail with a clear error at once, again and again, and nothing is ever posted
// to the cloud service, since a key issued there would be lost.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/executable.hpp"
#include "support/stand_in_cloud.hpp"
#include "support/temp_dir.hpp"

namespace taliro {
namespace {

using nlohmann::json;
using testing::StandInCloud;

constexpr const char* kRequests = R"({"id":1,"cmd":"cloud_ensure_registered"})"
                                  "\n"
                                  R"({"id":2,"cmd":"cloud_status"})"
                                  "\n"
                                  R"({"id":3,"cmd":"cloud_ensure_registered"})"
                                  "\n";

// The answers of a --headless run, which may take a minute at most.
std::vector<json> answers_of(const std::vector<std::string>& launcher,
                             const std::filesystem::path& root, const StandInCloud& cloud) {
    ProcessSpec spec;
    spec.argv = {"timeout", "60"};
    spec.argv.insert(spec.argv.end(), launcher.begin(), launcher.end());
    spec.argv.insert(spec.argv.end(), {TALIRO_EXECUTABLE, "--headless"});
    spec.env = testing::app_environment(root);
    spec.env["TALIRO_SIDECAR_BASE"] = cloud.base_url();
    if (!launcher.empty()) spec.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    spec.stdin_data = kRequests;
    const auto run = run_process(spec);
    EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_data : run.error());
    std::vector<json> answers;
    if (!run) return answers;
    for (auto& line : testing::json_lines(run->stdout_data))
        if (!line.contains("event")) answers.push_back(std::move(line));
    return answers;
}

TEST(AbsentSecretServiceTest, AccountCommandsFailClearlyAndNothingIsPosted) {
    const struct {
        std::string what;
        std::vector<std::string> launcher;
        std::string registration_start;
        std::string status_start;  // status only reads the key
    } cases[] = {
        {"no session bus",
         {},
         "keyring read failed for litellm_key: ",
         "keyring read failed for litellm_key: "},
        {"a session bus without a keyring",
         {"dbus-run-session", "--"},
         "keyring write failed for litellm_key: ",
         "not_registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInCloud cloud;
        testing::TempDir root;
        const auto answers = answers_of(c.launcher, root.path(), cloud);
        ASSERT_EQ(answers.size(), 3u);
        for (const auto& answer : answers) {
            SCOPED_TRACE(answer.dump());
            ASSERT_TRUE(answer.contains("error"));
            EXPECT_EQ(answer["error"]["type"], "ConfigError");
            const auto& message = answer["error"]["message"].get_ref<const std::string&>();
            EXPECT_TRUE(
                message.starts_with(answer["id"] == 2 ? c.status_start : c.registration_start));
        }
        EXPECT_TRUE(cloud.requests().empty()) << cloud.requests().front().path;
    }
}

}  // namespace
}  // namespace taliro
