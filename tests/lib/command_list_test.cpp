#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/command_list.hpp"
#include "support/command_names.hpp"

namespace taliro {
namespace {

std::vector<std::string> keys_of(const Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(CommandListTest, ListsEveryCommandInCatalogueOrderWithTypedArguments) {
    const Value list = command_list();
    ASSERT_EQ(keys_of(list), (std::vector<std::string>{"commands", "events"}));
    const std::set<std::string> types = {"string", "number", "boolean", "u32",
                                         "i64",    "any",    "object"};
    std::vector<std::string> names;
    for (const Value& command : list["commands"]) {
        SCOPED_TRACE(command.dump());
        EXPECT_EQ(keys_of(command), (std::vector<std::string>{"name", "args"}));
        names.push_back(command["name"].get<std::string>());
        for (const Value& arg : command["args"]) {
            EXPECT_EQ(keys_of(arg), (std::vector<std::string>{"key", "type", "required"}));
            EXPECT_TRUE(types.contains(arg["type"].get<std::string>()));
            EXPECT_TRUE(arg["required"].is_boolean());
        }
    }
    EXPECT_EQ(names, std::vector<std::string>(std::begin(testing::kCommandNames),
                                              std::end(testing::kCommandNames)));
    EXPECT_EQ(list["events"], Value::parse(R"(["transcription-progress","cloud-ready",)"
                                           R"("cloud-error","microphone-ended",)"
                                           R"("microphone-switched"])"));
}

TEST(CommandListTest, ShowsTypesAndOptionalArgumentsAsDeclared) {
    const Value list = command_list();
    const auto args_of = [&](std::string_view name) {
        for (const auto& command : list["commands"])
            if (command["name"] == name) return command["args"].dump();
        return std::string("absent");
    };
    struct Case {
        std::string_view command;
        std::string_view args;
    };
    const std::vector<Case> cases = {
        {"list_history", "[]"},
        {"save_history_entry", R"([{"key":"entry","type":"object","required":true}])"},
        {"release_recoverable_recording", R"([{"key":"delete","type":"boolean","required":true}])"},
        {"mix_meeting_audio", R"([{"key":"micPath","type":"string","required":true},)"
                              R"({"key":"systemPath","type":"string","required":true},)"
                              R"({"key":"sysLeadMs","type":"i64","required":true}])"},
        {"transcribe_audio", R"([{"key":"provider","type":"string","required":true},)"
                             R"({"key":"model","type":"string","required":true},)"
                             R"({"key":"apiKey","type":"string","required":true},)"
                             R"({"key":"filePath","type":"string","required":true},)"
                             R"({"key":"maxFileSizeMb","type":"number","required":true},)"
                             R"({"key":"endpoint","type":"string","required":false},)"
                             R"({"key":"language","type":"string","required":false}])"},
        {"cloud_create_topup", R"([{"key":"pack","type":"u32","required":true}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(args_of(c.command), c.args) << c.command;
    std::string report_args;
    for (const auto& command : list["commands"])
        if (command["name"] == "generate_report")
            for (const auto& arg : command["args"])
                report_args += arg["key"].get<std::string>() + ":" +
                               arg["type"].get<std::string>() +
                               (arg["required"].get<bool>() ? " " : "? ");
    EXPECT_EQ(report_args,
              "provider:string model:string apiKey:string maxTokens:u32 temperature:number "
              "systemPrompt:string userPrompt:string thinking:string? effort:string? "
              "extendedContext:boolean? endpoint:string? promptId:string? promptVariables:any? "
              "serverPromptModel:string? ");
}

}  // namespace
}  // namespace taliro
