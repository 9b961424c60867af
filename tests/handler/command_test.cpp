/*
 * Checks how a command's binder turns JSON arguments into a call: it either fails with a rejection
 * text or returns a callable that runs the handler once given an AppContext. A small echo command
 * shows the binding itself, while real history, file and audio commands show the validator and the
 * path checks. Rejections are compared with check_args, so the binder and the generic check have
 * to word them alike. Only the echo command is ever run; the others stop at binding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/history.hpp"
#include "handler/command.hpp"
#include "lib/command_table.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

using nlohmann::json;

// The member types decide what the spec declares: the plain string becomes a required String, the
// optional integer an optional I64, and the optional json an argument of type Any.
struct SampleArgs {
    std::string name;
    std::optional<std::int64_t> lead;
    std::optional<json> extra;
};
constexpr auto kSampleArgs =
    arg_list(arg("name", &SampleArgs::name), arg("lead", &SampleArgs::lead),
             arg("extra", &SampleArgs::extra));

// An empty optional is written as "absent", so the dumped text tells an argument left out from one
// that was bound. Members keep the order they are added in, which the expected strings rely on.
CommandResult echo(const SampleArgs& args, AppContext&) {
    OrderedJson out = OrderedJson::object();
    out["name"] = args.name;
    out["lead"] = args.lead ? OrderedJson(*args.lead) : OrderedJson("absent");
    out["extra"] = args.extra ? OrderedJson(*args.extra) : OrderedJson("absent");
    return out;
}
constexpr CommandSpec kEcho = command<kSampleArgs, echo>("echo");

TEST(CommandSpecTest, BindsTheCheckedArgumentsIntoTheHandlersStruct) {
    struct Case {
        json args;
        std::string result;
    };
    // A null for an optional argument binds like a missing one, and the undeclared member "other"
    // is ignored rather than refused.
    const std::vector<Case> cases = {
        {{{"name", "a"}}, R"({"name":"a","lead":"absent","extra":"absent"})"},
        {{{"name", "a"}, {"lead", nullptr}, {"extra", nullptr}},
         R"({"name":"a","lead":"absent","extra":"absent"})"},
        {{{"name", "a"}, {"lead", -5}, {"extra", {1, 2}}, {"other", true}},
         R"({"name":"a","lead":-5,"extra":[1,2]})"},
    };
    testing::TestCore app;
    for (const auto& c : cases) {
        auto call = kEcho.binder(kEcho.name, c.args);
        ASSERT_TRUE(call) << call.error();
        const auto result = (*call)(app.core().context());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->dump(), c.result);
    }
}

TEST(CommandSpecTest, RejectsLikeTheGenericCheckAndListsTheArguments) {
    ASSERT_EQ(kEcho.args.size(), 3U);
    EXPECT_EQ(kEcho.args[0].type, ArgType::String);
    EXPECT_EQ(kEcho.args[1].type, ArgType::I64);
    EXPECT_EQ(kEcho.args[1].presence, Presence::Optional);
    EXPECT_EQ(kEcho.args[2].type, ArgType::Any);
    // In turn: not an object, the required name missing, a name of the wrong type, and a fraction
    // where an integer is declared.
    for (const json& args :
         {json::array(), json::object(), json{{"name", 1}}, json{{"name", "a"}, {"lead", 1.5}}}) {
        const auto call = kEcho.binder(kEcho.name, args);
        ASSERT_FALSE(call) << args.dump();
        // check_args gives no value when it accepts, so "accepted" makes the comparison fail if
        // only the binder refuses.
        EXPECT_EQ(call.error(), check_args(kEcho.name, kEcho.args, args).value_or("accepted"));
    }
}

TEST(CommandSpecTest, AHistoryEntryIsCheckedByItsValidatorWithTheSameText) {
    const auto& spec = commands::kSaveHistoryEntry;
    ASSERT_EQ(spec.args.size(), 1U);
    EXPECT_EQ(spec.args[0].type, ArgType::Object);
    ASSERT_NE(spec.args[0].validate, nullptr);
    // The empty transcript and summary still pass: for them the validator wants the member
    // present, not filled.
    json entry = {{"id", "1"},        {"createdAt", "t"}, {"kind", "mic"}, {"styleId", "s"},
                  {"styleName", "S"}, {"transcript", ""}, {"summary", ""}};
    EXPECT_TRUE(spec.binder(spec.name, {{"entry", entry}}));
    entry.erase("summary");
    const auto call = spec.binder(spec.name, {{"entry", entry}});
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(),
              "invalid args `entry` for command `save_history_entry`: expected a history entry: "
              "missing member `summary`");
    EXPECT_EQ(check_args(spec.name, spec.args, {{"entry", entry}}), call.error());
    EXPECT_EQ(spec.binder(spec.name, {{"entry", "text"}}).error(),
              "invalid args `entry` for command `save_history_entry`: expected a history entry: "
              "expected an object");
}

// A NUL byte cuts a name short at the system call, so that another file than the one checked
// would be read, written, copied or deleted; every path argument refuses one before its handler.
TEST(CommandSpecTest, EveryPathArgumentRefusesANulByte) {
    // The NUL is added as a char because a string built from a literal would end there. A system
    // call would see only /tmp/important.txt, although the full string ends like a companion
    // recording.
    const std::string hostile =
        std::string("/tmp/important.txt") + '\0' + "/taliro_companion_x.webm";
    // A list of pairs rather than a map, since copy_audio_to comes twice to try each of its paths
    // alone.
    const std::vector<std::pair<std::string, json>> calls = {
        {"read_text_file", {{"path", hostile}}},
        {"write_text_file", {{"path", hostile}, {"content", "x"}}},
        {"delete_temp_audio", {{"path", hostile}}},
        {"copy_audio_to", {{"sourcePath", hostile}, {"destPath", "/tmp/copy.webm"}}},
        {"copy_audio_to", {{"sourcePath", "/tmp/taliro_companion_x.webm"}, {"destPath", hostile}}},
        {"mix_meeting_audio", {{"micPath", hostile}, {"systemPath", hostile}, {"sysLeadMs", 0}}},
        {"split_meeting_audio", {{"mixedPath", hostile}}},
        {"transcribe_audio",
         {{"provider", "taliro-cloud"},
          {"model", "m"},
          {"apiKey", "k"},
          {"filePath", hostile},
          {"maxFileSizeMb", 24}}},
    };
    for (const auto& [name, args] : calls) {
        const CommandSpec* spec = find_command(name);
        ASSERT_NE(spec, nullptr) << name;
        const auto call = spec->binder(spec->name, args);
        ASSERT_FALSE(call) << name << " " << args.dump();
        EXPECT_NE(call.error().find("Invalid path: the name holds a NUL character"),
                  std::string::npos)
            << call.error();
    }
}

}  // namespace
}  // namespace taliro
