/*
 * Pins down the catalogue that command_list() returns: its groups, names, argument types, results,
 * events, records, enumerations and error kinds. Much of it is compared as serialized text, so a
 * change in the order of members fails a test just as a change of type does. Small lookups find a
 * command by name and return its arguments or result for comparison with a table of cases.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "error/taliro_error.hpp"
#include "lib/command_list.hpp"
#include "support/command_names.hpp"

namespace taliro {
namespace {

// Returns the keys in the order the object stores them, so comparing with a list checks the order
// as well as the presence of each key.
std::vector<std::string> keys_of(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Each entry must have a "name" that is a string; any other type makes get() throw.
std::vector<std::string> names_of(const OrderedJson& entries) {
    std::vector<std::string> names;
    for (const OrderedJson& entry : entries) names.push_back(entry["name"].get<std::string>());
    return names;
}

TEST(CommandListTest, ListsEveryCommandAndServiceInCatalogueOrderWithTypedArgumentsAndResults) {
    const OrderedJson list = command_list();
    // An ASSERT, because the rest of the test reads these groups by key.
    ASSERT_EQ(keys_of(list), (std::vector<std::string>{"commands", "services", "events", "errors",
                                                       "records", "enums"}));
    // An argument's type is one of these general kinds. The name of a record or enumeration does
    // not appear here, but under "shape".
    const std::set<std::string> types = {"string", "number", "boolean", "u32",
                                         "i64",    "any",    "object",  "array"};
    for (const char* group : {"commands", "services"})
        for (const OrderedJson& command : list[group]) {
            SCOPED_TRACE(command.dump());
            EXPECT_EQ(keys_of(command), (std::vector<std::string>{"name", "args", "result"}));
            for (const OrderedJson& arg : command["args"]) {
                const auto type = arg["type"].get<std::string>();
                // Only a record, a list or an enumeration says what it holds, under "shape".
                std::vector<std::string> keys = {"key", "type", "required"};
                // A string has a shape only if it names an enumeration. The exact key list works
                // both ways: an object or array without a shape fails, and so does a number, a
                // boolean or a plain string that has one.
                const bool names_enum = arg.contains("shape") && arg["shape"].contains("enum");
                if (type == "object" || type == "array" || (type == "string" && names_enum))
                    keys.push_back("shape");
                EXPECT_EQ(keys_of(arg), keys);
                EXPECT_TRUE(types.contains(type));
                EXPECT_TRUE(arg["required"].is_boolean());
            }
        }
    // Names and order both have to match the shared lists, so adding, removing or moving a command
    // means changing those lists too.
    EXPECT_EQ(names_of(list["commands"]),
              std::vector<std::string>(std::begin(testing::kCommandNames),
                                       std::end(testing::kCommandNames)));
    EXPECT_EQ(names_of(list["services"]),
              std::vector<std::string>(std::begin(testing::kWindowServiceNames),
                                       std::end(testing::kWindowServiceNames)));
    // A payload is either the name of a simple type or an object that names a record. The "null"
    // of cloud-ready is such a type name, written as a string, and not a JSON null.
    EXPECT_EQ(list["events"],
              OrderedJson::parse(
                  R"([{"name":"transcription-progress",)"
                  R"("payload":{"record":"TranscriptionProgress"}},)"
                  R"({"name":"cloud-ready","payload":"null"},)"
                  R"({"name":"cloud-error","payload":"string"},)"
                  R"({"name":"microphone-ended","payload":{"record":"CaptureEndedEarly"}},)"
                  R"({"name":"microphone-switched",)"
                  R"("payload":{"record":"MicrophoneSwitch"}},)"
                  R"({"name":"report-text","payload":{"record":"ReportText"}},)"
                  R"({"name":"call-offer","payload":{"record":"CallOffer"}},)"
                  R"({"name":"live-transcript-segment",)"
                  R"("payload":{"record":"LiveSegmentUpdate"}},)"
                  R"({"name":"live-transcription-paused",)"
                  R"("payload":{"record":"LiveTranscriptionPause"}}])"));
}

TEST(CommandListTest, ShowsEachResultAsItsHandlerDeclaresIt) {
    const OrderedJson list = command_list();
    // Looks through commands and services alike. The answer for an unknown name has no quotes, so
    // it cannot be mistaken for a result: a simple type is serialized with its quotes, as in
    // "null".
    const auto result_of = [&](std::string_view name) {
        for (const char* group : {"commands", "services"})
            for (const auto& command : list[group])
                if (command["name"] == name) return command["result"].dump();
        return std::string("absent");
    };
    struct Case {
        std::string_view command;
        std::string_view result;
    };
    // The cases take in each form a result has here: a list, a simple type, a record, and a
    // nullable simple type or record.
    const std::vector<Case> cases = {
        {"list_history", R"({"array":{"record":"HistoryEntry"}})"},
        {"save_history_entry", R"("null")"},
        {"load_app_config", R"({"nullable":"string"})"},
        {"read_text_file", R"("string")"},
        {"find_recoverable_recording", R"({"nullable":{"record":"RecoverableRecording"}})"},
        {"transcribe_audio", R"({"record":"Transcript"})"},
        {"cloud_get_credential", R"({"nullable":{"record":"CloudCredential"}})"},
        {"search_history", R"({"record":"SearchPage"})"},
        {"open_dialog", R"({"nullable":"string"})"},
        {"ask", R"("boolean")"},
    };
    for (const auto& c : cases) EXPECT_EQ(result_of(c.command), c.result) << c.command;
}

TEST(CommandListTest, DescribesEachRecordOnceWithItsMembersInWireOrder) {
    // Copies the records out of the temporary catalogue. A reference would be left dangling once
    // this statement ends.
    const OrderedJson records = command_list()["records"];
    // A record that builds on another begins with a "spread" entry in place of the other's
    // members, so those are described only under their own record.
    EXPECT_EQ(records["SessionHit"].dump(),
              R"([{"spread":"SessionListing"},)"
              R"({"key":"excerpt","type":{"record":"Excerpt"},"required":true}])");
    // The index is part of the check: "origin" has to be the fourth entry, and a member inserted
    // before it would fail here.
    EXPECT_EQ(records["SessionListing"][3].dump(),
              R"({"key":"origin","type":{"enum":"TranscriptOrigin"},"required":true})");
    EXPECT_EQ(records["Excerpt"][1].dump(),
              R"({"key":"ranges","type":{"array":{"tuple":["u64","u64"]}},"required":true})");
    EXPECT_EQ(records["HistoryEntry"].back().dump(),
              R"({"key":"segments","type":{"array":{"record":"TranscriptSegment"}},)"
              R"("required":false})");
    // "required" and "nullable" are separate matters. This key has to be present although its
    // value may be null, whereas "segments" above may be left out altogether.
    EXPECT_EQ(records["RecoverableRecording"][6].dump(),
              R"({"key":"sysLeadMs","type":{"nullable":"i64"},"required":true})");
}

TEST(CommandListTest, NamesEnumerationsAndErrorKindsOnce) {
    const OrderedJson list = command_list();
    EXPECT_EQ(list["enums"]["TranscriptOrigin"].dump(), R"(["mic","meeting","upload","typed"])");
    EXPECT_EQ(list["enums"]["AskSeverity"].dump(), R"(["info","warning","error"])");
    // An argument limited to an enumeration keeps the type "string" and names the enumeration
    // under "shape". The values themselves are listed once, under "enums".
    for (const auto& service : list["services"])
        if (service["name"] == "ask")
            EXPECT_EQ(service["args"][2].dump(),
                      R"({"key":"severity","type":"string","required":false,)"
                      R"("shape":{"enum":"AskSeverity"}})");

    const OrderedJson& errors = list["errors"];
    // Ties the list to the count in the error header, and stops the test before the fixed
    // positions below are read from a list of the wrong length.
    ASSERT_EQ(errors.size(), static_cast<std::size_t>(kErrorKindCount));
    EXPECT_EQ(errors[0].dump(), R"({"type":"FileNotFound","message":"string"})");
    // An error's message need not be text: this kind carries a record, and the next check reads
    // that record's last member.
    EXPECT_EQ(errors[7].dump(), R"({"type":"ApiError","message":{"record":"ApiErrorDetail"}})");
    EXPECT_EQ(list["records"]["ApiErrorDetail"].back().dump(),
              R"({"key":"code","type":"string","required":false})");
}

TEST(CommandListTest, ShowsTypesAndOptionalArgumentsAsDeclared) {
    const OrderedJson list = command_list();
    // Searches the commands only, so the name of a window service would give "absent".
    const auto args_of = [&](std::string_view name) {
        for (const auto& command : list["commands"])
            if (command["name"] == name) return command["args"].dump();
        return std::string("absent");
    };
    struct Case {
        std::string_view command;
        std::string_view args;
    };
    // The cases run from no arguments at all to a mix of required and optional ones, in declared
    // order. `sysLeadMs` is the signed i64, while `pack` is the unsigned u32.
    const std::vector<Case> cases = {
        {"list_history", "[]"},
        {"save_history_entry", R"([{"key":"entry","type":"object","required":true,)"
                               R"("shape":{"record":"HistoryEntry"}}])"},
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
    // Fifteen arguments are easier to compare in a short form: key, colon, type, a "?" if
    // optional, then a space. An optional string named effort gives "effort:string? ", and the
    // space after the last argument explains the one that ends the expected text. If the command
    // were absent, the string would stay empty and the comparison would fail.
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
              "serverPromptModel:string? reportId:string? ");
}

}  // namespace
}  // namespace taliro
