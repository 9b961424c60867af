#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/history.hpp"
#include "handler/command.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

using nlohmann::json;

struct SampleArgs {
    std::string name;
    std::optional<std::int64_t> lead;
    std::optional<json> extra;
};
constexpr auto kSampleArgs =
    arg_list(arg("name", &SampleArgs::name), arg("lead", &SampleArgs::lead),
             arg("extra", &SampleArgs::extra));

CommandResult echo(const SampleArgs& args, AppContext&) {
    Value out = Value::object();
    out["name"] = args.name;
    out["lead"] = args.lead ? Value(*args.lead) : Value("absent");
    out["extra"] = args.extra ? Value(*args.extra) : Value("absent");
    return out;
}
constexpr CommandSpec kEcho = command<kSampleArgs, echo>("echo");

TEST(CommandSpecTest, BindsTheCheckedArgumentsIntoTheHandlersStruct) {
    struct Case {
        json args;
        std::string result;
    };
    const std::vector<Case> cases = {
        {{{"name", "a"}}, R"({"name":"a","lead":"absent","extra":"absent"})"},
        {{{"name", "a"}, {"lead", nullptr}, {"extra", nullptr}},
         R"({"name":"a","lead":"absent","extra":"absent"})"},
        {{{"name", "a"}, {"lead", -5}, {"extra", {1, 2}}, {"other", true}},
         R"({"name":"a","lead":-5,"extra":[1,2]})"},
    };
    testing::TestCore app;
    for (const auto& c : cases) {
        auto call = kEcho.handler(kEcho.name, c.args);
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
    for (const json& args :
         {json::array(), json::object(), json{{"name", 1}}, json{{"name", "a"}, {"lead", 1.5}}}) {
        const auto call = kEcho.handler(kEcho.name, args);
        ASSERT_FALSE(call) << args.dump();
        EXPECT_EQ(call.error(), check_args(kEcho.name, kEcho.args, args).value_or("accepted"));
    }
}

TEST(CommandSpecTest, AHistoryEntryIsCheckedByItsValidatorWithTheSameText) {
    const auto& spec = commands::kSaveHistoryEntry;
    ASSERT_EQ(spec.args.size(), 1U);
    EXPECT_EQ(spec.args[0].type, ArgType::Object);
    ASSERT_NE(spec.args[0].validate, nullptr);
    json entry = {{"id", "1"},        {"createdAt", "t"}, {"kind", "mic"}, {"styleId", "s"},
                  {"styleName", "S"}, {"transcript", ""}, {"summary", ""}};
    EXPECT_TRUE(spec.handler(spec.name, {{"entry", entry}}));
    entry.erase("summary");
    const auto call = spec.handler(spec.name, {{"entry", entry}});
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(),
              "invalid args `entry` for command `save_history_entry`: expected a history entry: "
              "missing member `summary`");
    EXPECT_EQ(check_args(spec.name, spec.args, {{"entry", entry}}), call.error());
    EXPECT_EQ(spec.handler(spec.name, {{"entry", "text"}}).error(),
              "invalid args `entry` for command `save_history_entry`: expected a history entry: "
              "expected an object");
}

}  // namespace
}  // namespace taliro
