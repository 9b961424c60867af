/*
 * Calls parse_options with argument lists and a made-up environment, so no service runs and the
 * variables of the machine are not looked up. The tests settle which source wins when a value can
 * come from several, which inputs are refused, and how the data and upload directories are
 * derived.
 */
#include <gtest/gtest.h>

#include <map>

#include "cloud_local/options.hpp"
#include "support/temp_dir.hpp"

namespace taliro::cloud_local {
namespace {

using Environment = std::map<std::string, std::string>;

// The lookup keeps its own copy of the map and answers nullopt for a missing name, which stays
// distinct from a variable that is set but empty.
tl::expected<Options, std::string> parse(std::vector<std::string> args, Environment env = {}) {
    return parse_options(args, [env](const char* name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    });
}

TEST(LocalCloudOptionsTest, UpstreamKeysComeFromAFileOrTheEnvironmentNeverFromArguments) {
    taliro::testing::TempDir dir;
    taliro::testing::write_bytes(dir / "key", "sk-from-file\n");

    // Both sources are given and the file wins. Its trailing newline is dropped, as it would
    // otherwise become part of the key.
    auto from_file = parse({"--chat-upstream", "http://127.0.0.1:8080/v1",
                            "--chat-upstream-key-file", (dir / "key").string()},
                           {{kChatKeyVariable, "sk-from-env"}});
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(from_file->settings.chat_upstream->key, "sk-from-file");
    EXPECT_FALSE(from_file->settings.transcription_upstream);

    auto from_env = parse({"--transcription-upstream", "https://whisper.example/v1"},
                          {{kTranscriptionKeyVariable, "sk-from-env"}});
    ASSERT_TRUE(from_env) << from_env.error();
    EXPECT_EQ(from_env->settings.transcription_upstream->key, "sk-from-env");

    // Both spellings are tried, the value as the next argument and after an equals sign; the error
    // must explain the rule, not merely call the option unknown.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--chat-upstream-key", "sk-visible"}, {"--transcription-upstream-key=sk-visible"}}) {
        auto refused = parse(args);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("never from the command line"), std::string::npos);
    }
}

TEST(LocalCloudOptionsTest, BadValuesAreRefusedWithTheirReason) {
    // 70000 is above 65535, the highest port. The missing key file comes with a valid upstream, so
    // the file alone is at fault; a model name needs an upstream and may not be empty; --data
    // stands without its value.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "70000"},
        {"--port", "x"},
        {"--starting-balance", "-1"},
        {"--max-upload-mb", "0"},
        {"--chat-upstream", "ftp://x"},
        {"--chat-upstream-key-file", "/nonexistent/key", "--chat-upstream", "http://x"},
        {"--chat-upstream-model", "llama3"},
        {"--chat-upstream", "http://x", "--chat-upstream-model", ""},
        {"--unknown", "1"},
        {"--data"},
    };
    for (const auto& args : cases) EXPECT_FALSE(parse(args)) << args[0];
}

TEST(LocalCloudOptionsTest, TheDataDirectoryFollowsXdgDataHome) {
    auto options = parse({"--port", "8123", "--starting-balance", "2.5"},
                         {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->port, 8123);
    EXPECT_EQ(options->data_dir, "/data/taliro-cloud-local");
    EXPECT_EQ(options->settings.scratch_dir, "/data/taliro-cloud-local/uploads");
    // The amount is kept in millionths: 2.5 x 1,000,000 = 2,500,000.
    EXPECT_EQ(options->settings.starting_credit, 2'500'000);
    // Without XDG_DATA_HOME the path is built from HOME, while a directory given with --data is
    // taken as it stands, with no subdirectory added.
    EXPECT_EQ(parse({}, {{"HOME", "/home/u"}})->data_dir,
              "/home/u/.local/share/taliro-cloud-local");
    EXPECT_EQ(parse({"--data", "/d"})->data_dir, "/d");
}

TEST(LocalCloudOptionsTest, AServiceStartedByTheApplicationEndsWithItAndPublishesItsAddress) {
    // The first option takes no value, so the argument after it is read as an option of its own.
    auto options = parse({"--until-stdin-closes", "--address-file", "/run/user/1/address"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_TRUE(options->until_stdin_closes);
    EXPECT_EQ(options->address_file, "/run/user/1/address");

    auto by_hand = parse({});
    ASSERT_TRUE(by_hand);
    EXPECT_FALSE(by_hand->until_stdin_closes);
    EXPECT_FALSE(by_hand->address_file);
    // The address file needs a path, and the option alone is refused.
    EXPECT_FALSE(parse({"--address-file"}));
}

}  // namespace
}  // namespace taliro::cloud_local
