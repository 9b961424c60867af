/*
 * Checks the text euros() gives for amounts counted in millionths of a euro: two decimals at
 * least, up to six where the amount needs them, and a minus sign before the euro sign.
 */
#include <gtest/gtest.h>

#include "cloud_local/tariff.hpp"

namespace taliro::cloud_local {
namespace {

TEST(TariffTest, AmountsShowCentsAndAsManyMoreDigitsAsTheyNeedToBeTrue) {
    const std::vector<std::pair<Micros, std::string>> cases = {
        {0, "€0.00"},
        {5 * kMicrosPerEuro, "€5.00"},
        {1'230'000, "€1.23"},
        {100, "€0.0001"},
        {140, "€0.00014"},
        {4'999'986, "€4.999986"},
        {-17'207, "-€0.017207"},
        {-10'000, "-€0.01"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(euros(amount), text) << amount;
}

}  // namespace
}  // namespace taliro::cloud_local
