/*
 * Checks how a call gets from its name to its settlement. The command table is compared with the
 * shared name lists, check_args() is tried directly on small specifications, and the other tests
 * send calls through the router of a TestCore. Unknown names and bad arguments have to end as
 * Rejected, with a text that explains why, while a window service called with good arguments gives
 * a typed error. The last test sends many calls without waiting and counts their settlements.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/command_table.hpp"
#include "support/command_names.hpp"
#include "support/test_core.hpp"

namespace taliro {
namespace {

using testing::TestCore;
using Outcome = Settlement::Outcome;
using nlohmann::json;

TEST(CommandTableTest, HoldsEachCommandOnceInCatalogueOrderThenTheWindowServices) {
    std::vector<std::string_view> names;
    for (const auto& command : command_table()) {
        names.push_back(command.name);
        EXPECT_NE(command.binder, nullptr) << command.name;
    }
    std::vector<std::string_view> expected(std::begin(testing::kCommandNames),
                                           std::end(testing::kCommandNames));
    expected.insert(expected.end(), std::begin(testing::kWindowServiceNames),
                    std::end(testing::kWindowServiceNames));
    EXPECT_EQ(names, expected);
}

TEST(RouterTest, WindowServicesAreRefusedWithAnErrorThatNamesTheWindow) {
    TestCore app;
    // One set of arguments serves all the window services. Keys that a service does not declare do
    // no harm, as the unknown key in the ArgsTest case below shows.
    const json args = {{"message", "Sure?"},
                       {"url", "https://example.com"},
                       {"title", "Zoom is using your microphone"},
                       {"buttons", json::array()}};
    for (const std::string_view name : testing::kWindowServiceNames) {
        const json error = app.error(name, args);
        EXPECT_EQ(error["type"], "ValidationError") << name;
        EXPECT_EQ(error["message"], "The command " + std::string(name) +
                                        " is only available in the application's window.");
    }
    // Their arguments are still checked first, as the window checks them.
    const auto bad = app.call("ask", json::object());
    EXPECT_EQ(bad.outcome, Outcome::Rejected);
    EXPECT_NE(bad.body.find("missing required key `message`"), std::string::npos) << bad.body;
}

TEST(RouterTest, UnknownNamesAreRejectedWithoutAnError) {
    TestCore app;
    // Near misses of a real name: wrong case, a trailing blank and a mere prefix. Names have to
    // match exactly.
    for (const char* name : {"", "List_history", "list_history ", "list", "unknown"}) {
        const auto settlement = app.call(name);
        EXPECT_EQ(settlement.outcome, Outcome::Rejected) << name;
        EXPECT_NE(settlement.body.find("not found"), std::string::npos) << settlement.body;
    }
}

TEST(RouterTest, BadArgumentsAreRejectedNamingCommandAndKey) {
    struct Case {
        std::string_view command;
        json args;
        std::string_view key;
    };
    // A complete entry, so that each copy below has exactly one thing wrong with it.
    const json entry = {{"id", "1"},        {"createdAt", "t"}, {"kind", "mic"}, {"styleId", "s"},
                        {"styleName", "S"}, {"transcript", ""}, {"summary", ""}};
    json entry_missing = entry;
    entry_missing.erase("summary");
    json entry_mistyped = entry;
    entry_mistyped["kind"] = 3;
    // The numbers sit just outside their ranges: 4294967296 is one more than a u32 can hold, and
    // 9223372036854775808 one more than an i64 can. A null counts as no value for a required key,
    // and text such as "24" is not taken as a number. A fault inside the history entry is reported
    // under the argument's own key, "entry". An optional key such as "language" is still refused
    // if its value has the wrong type.
    const std::vector<Case> cases = {
        {"read_text_file", json::object(), "path"},
        {"read_text_file", {{"path", 5}}, "path"},
        {"read_text_file", {{"path", nullptr}}, "path"},
        {"write_text_file", {{"path", "/x"}}, "content"},
        {"save_history_entry", {{"entry", entry_missing}}, "entry"},
        {"save_history_entry", {{"entry", entry_mistyped}}, "entry"},
        {"save_history_entry", {{"entry", "text"}}, "entry"},
        {"release_recoverable_recording", {{"delete", "yes"}}, "delete"},
        {"cloud_create_topup", {{"pack", -1}}, "pack"},
        {"cloud_create_topup", {{"pack", 4294967296ULL}}, "pack"},
        {"cloud_create_topup", {{"pack", 2.5}}, "pack"},
        {"mix_meeting_audio",
         {{"micPath", "a"}, {"systemPath", "b"}, {"sysLeadMs", 9223372036854775808ULL}},
         "sysLeadMs"},
        {"mix_meeting_audio",
         {{"micPath", "a"}, {"systemPath", "b"}, {"sysLeadMs", 1.5}},
         "sysLeadMs"},
        {"transcribe_audio",
         {{"provider", "p"},
          {"model", "m"},
          {"apiKey", "k"},
          {"filePath", "f"},
          {"maxFileSizeMb", "24"}},
         "maxFileSizeMb"},
        {"transcribe_audio",
         {{"provider", "p"},
          {"model", "m"},
          {"apiKey", "k"},
          {"filePath", "f"},
          {"maxFileSizeMb", 24},
          {"language", 7}},
         "language"},
    };
    TestCore app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const auto settlement = app.call(c.command, c.args);
        EXPECT_EQ(settlement.outcome, Outcome::Rejected) << settlement.body;
        EXPECT_NE(settlement.body.find(std::string(c.command)), std::string::npos);
        EXPECT_NE(settlement.body.find(std::string(c.key)), std::string::npos);
    }
    // Arguments have to be an object even for a command that takes none.
    EXPECT_EQ(app.call("list_history", json::array()).outcome, Outcome::Rejected);
}

TEST(ArgsTest, OptionalKeysMayBeMissingOrNullAndIntegersAreRangeChecked) {
    // "name" and "lead" give no presence and are therefore required, as the last case shows by
    // leaving out "lead".
    const std::array<ArgSpec, 3> specs{{{"name", ArgType::String},
                                        {"language", ArgType::String, Presence::Optional},
                                        {"lead", ArgType::I64}}};
    struct Case {
        json args;
        bool accepted;
    };
    // The smallest i64 is written as a subtraction because 9223372036854775808 does not fit a long
    // long, so it cannot be written as a literal and then negated. Both ends of the range have to
    // be accepted.
    const std::vector<Case> cases = {
        {{{"name", "a"}, {"lead", 0}}, true},
        {{{"name", "a"}, {"lead", -9223372036854775807LL - 1}, {"language", nullptr}}, true},
        {{{"name", "a"}, {"lead", 9223372036854775807LL}, {"language", "nl"}}, true},
        {{{"name", "a"}, {"lead", 1}, {"unknown", true}}, true},
        {{{"name", "a"}, {"lead", 1}, {"language", false}}, false},
        {{{"name", "a"}}, false},
    };
    for (const auto& c : cases) {
        // check_args() returns the text of the rejection, or nothing if the arguments are
        // accepted. The EXPECT_FALSE checks below therefore mean "accepted".
        const auto rejection = check_args("cmd", specs, c.args);
        EXPECT_EQ(!rejection.has_value(), c.accepted)
            << c.args.dump() << " " << rejection.value_or("");
    }
    const std::array<ArgSpec, 1> u32{{{"n", ArgType::U32}}};
    // 4294967295 and 0 are the two ends of the u32 range, and both belong to it.
    EXPECT_FALSE(check_args("cmd", u32, {{"n", 4294967295U}}));
    EXPECT_FALSE(check_args("cmd", u32, {{"n", 0}}));
    const std::array<ArgSpec, 1> number{{{"x", ArgType::Number}}};
    // The Number type takes whole numbers as well as fractions, and negative ones too.
    EXPECT_FALSE(check_args("cmd", number, {{"x", 24}}));
    EXPECT_FALSE(check_args("cmd", number, {{"x", -0.5}}));
}

TEST(RouterTest, ConcurrentCallsEachSettleExactlyOnce) {
    TestCore app;
    constexpr int kCalls = 64;
    std::atomic<int> settled{0};
    std::atomic<int> ok{0};
    std::mutex mutex;
    std::condition_variable done;
    for (int i = 0; i < kCalls; ++i) {
        // The full index at the end keeps the ids distinct: 42 gives "20260101000002_42", while 32
        // has the same first part but ends in "_32".
        const json entry = {
            {"id", "2026010100000" + std::to_string(i % 10) + "_" + std::to_string(i)},
            {"createdAt", "t"},
            {"kind", "mic"},
            {"styleId", "s"},
            {"styleName", "S"},
            {"transcript", "t"},
            {"summary", "s"}};
        const char* name = i % 2 == 0 ? "save_history_entry" : "list_history";
        // Even indexes save and odd ones list, so 32 of the 64 calls add an entry. The callback
        // refers to locals of this test, which must therefore outlive the last settlement.
        app.core().router().dispatch(name, i % 2 == 0 ? json{{"entry", entry}} : json::object(),
                                     [&](Settlement s) {
                                         // Successes are counted before `settled`, so `ok` is
                                         // final once `settled` reaches 64. Raising `settled`
                                         // under the mutex keeps the waiting thread from missing
                                         // the signal between testing its condition and going to
                                         // sleep.
                                         if (s.outcome == Outcome::Ok) ++ok;
                                         std::lock_guard lock(mutex);
                                         ++settled;
                                         done.notify_all();
                                     });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return settled == kCalls; });
    // The lock is released first, because a callback that still needs the mutex would otherwise
    // block while wait_idle() waits for it.
    lock.unlock();
    app.core().wait_idle();
    // Checked again after the core has gone idle: a call that settled twice would have pushed the
    // count past 64 by now.
    EXPECT_EQ(settled, kCalls);
    EXPECT_EQ(ok, kCalls);
    // Half the calls saved an entry under an id of its own, so 32 have to be listed; fewer would
    // mean that simultaneous saves overwrote each other.
    EXPECT_EQ(app.ok("list_history").size(), static_cast<std::size_t>(kCalls / 2));
}

}  // namespace
}  // namespace taliro
