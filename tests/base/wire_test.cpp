/*
 * Checks how records that list their members in a kWire constant become JSON and a description of
 * their types. Part is used inside Whole both spread into it and as an array element, so one
 * declaration has to serve both. Results are compared as dumped text, which makes member order
 * part of the check.
 */
#include "base/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace taliro {
namespace {

struct Part {
    std::string name;
    std::optional<double> weight;

    static constexpr auto kWire =
        wire_record("Part", field("name", &Part::name), field("weight", &Part::weight));
};

struct Whole {
    Part part;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::optional<std::vector<Part>> spares;
    std::optional<OrderedJson> notes;
    std::int64_t lead = 0;

    // spread puts the members of Part straight into the object of Whole, without a key of their
    // own. omittable_field leaves its key out when the optional is empty, while field writes null,
    // as weight shows. notes holds free JSON but is described as an array of strings through the
    // template argument.
    static constexpr auto kWire =
        wire_record("Whole", spread(&Whole::part), field("spans", &Whole::spans),
                    omittable_field("spares", &Whole::spares),
                    omittable_field<std::vector<std::string>>("notes", &Whole::notes),
                    field("lead", &Whole::lead));
};

TEST(WireTest, WritesMembersInDeclarationOrderNullForNothingAndLeavesOutOmittedOnes) {
    const Whole bare{.part = {.name = "a"}};
    EXPECT_EQ(to_wire(bare).dump(), R"({"name":"a","weight":null,"spans":[],"lead":0})");
    const Whole full{.part = {.name = "b", .weight = 1.5},
                     .spans = {{1, 2}},
                     .spares = std::vector<Part>{{.name = "c"}},
                     .notes = OrderedJson::array({"x"}),
                     .lead = -3};
    EXPECT_EQ(to_wire(full).dump(),
              R"({"name":"b","weight":1.5,"spans":[[1,2]],"spares":[{"name":"c","weight":null}],)"
              R"("notes":["x"],"lead":-3})");
    EXPECT_EQ(to_wire(std::optional<Part>()).dump(), "null");
    EXPECT_EQ(to_wire(NoResult()).dump(), "null");
}

TEST(WireTest, DescribesEachTypeAndEachRecordOnce) {
    // One WireTypes gathers records across calls. Describing Whole also enters Part, so asking for
    // Part afterwards still leaves two records.
    WireTypes types;
    EXPECT_EQ(types.describe<std::optional<std::vector<Whole>>>().dump(),
              R"({"nullable":{"array":{"record":"Whole"}}})");
    EXPECT_EQ(types.describe<Part>().dump(), R"({"record":"Part"})");
    EXPECT_EQ(types.records()["Whole"].dump(),
              R"([{"spread":"Part"},)"
              R"({"key":"spans","type":{"array":{"tuple":["u64","u64"]}},"required":true},)"
              R"({"key":"spares","type":{"array":{"record":"Part"}},"required":false},)"
              R"({"key":"notes","type":{"array":"string"},"required":false},)"
              R"({"key":"lead","type":"i64","required":true}])");
    EXPECT_EQ(types.records().size(), 2U);
    for (const auto& [type, name] : {std::pair{types.describe<bool>(), "boolean"},
                                     {types.describe<std::uint32_t>(), "u32"},
                                     {types.describe<OrderedJson>(), "any"},
                                     {types.describe<NoResult>(), "null"}})
        EXPECT_EQ(type, name);
}

}  // namespace
}  // namespace taliro
