/*
 * Checks the exact JSON text that reply_envelope writes for ok, error and rejected settlements.
 * Whole strings are compared, so a change of key order, spacing or escaping fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/settlement.hpp"

namespace taliro {
namespace {

TEST(SettlementTest, OneWireFormWithAndWithoutAnId) {
    struct Case {
        Settlement settlement;
        std::string bare;
        std::string with_id;
    };
    // The object with b before a shows that an OrderedJson result keeps its insertion order
    // instead of being sorted, and that é is written as it is.
    const std::vector<Case> cases = {
        {Settlement::ok(nlohmann::json::array()), R"({"ok":[]})", R"({"id":7,"ok":[]})"},
        {Settlement::ok(OrderedJson({{"b", 1}, {"a", "é"}})), R"({"ok":{"b":1,"a":"é"}})",
         R"({"id":7,"ok":{"b":1,"a":"é"}})"},
        {Settlement::error(TaliroError(ErrorKind::ValidationError, "bad")),
         R"({"error":{"message":"bad","type":"ValidationError"}})",
         R"({"id":7,"error":{"message":"bad","type":"ValidationError"}})"},
        {Settlement::rejected("command \"x\" not found\n"),
         R"({"rejected":"command \"x\" not found\n"})",
         R"({"id":7,"rejected":"command \"x\" not found\n"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_envelope(c.settlement), c.bare);
        EXPECT_EQ(reply_envelope(nlohmann::json(7), c.settlement), c.with_id);
    }
    EXPECT_EQ(reply_envelope(nlohmann::json("a"), Settlement::ok(nlohmann::json())),
              R"({"id":"a","ok":null})");
    // A null id is still written, unlike the overload without an id, which leaves the key out.
    EXPECT_EQ(reply_envelope(nlohmann::json(), Settlement::rejected("no")),
              R"({"id":null,"rejected":"no"})");
}

}  // namespace
}  // namespace taliro
