/*
 * Feeds a level meter buffers of known peak and length and checks the level it shows after each
 * one. Each case starts with a fresh meter, so the steps inside a case build on one another and
 * their order matters, while the cases do not affect each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/capture/level_meter.hpp"

namespace taliro::capture {
namespace {

// Windows of 4 samples; each step feeds one buffer and reads the level after it.
TEST(LevelMeterTest, ShowsTheLoudestOfTheWindowBeingFilledAndTheOneBefore) {
    struct Step {
        float buffer_peak;
        std::size_t samples;
        float level;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A full window closes only when the next buffer arrives: after 0.8 over 4 samples and 0.1
    // over 4 more the level is still 0.8, and the 0.2 that follows drops it to 0.2.
    const std::vector<Case> cases = {
        {"a loud buffer is shown at once", {{0.1f, 2, 0.1f}, {0.8f, 2, 0.8f}}},
        {"it stays for the next window", {{0.8f, 4, 0.8f}, {0.1f, 2, 0.8f}, {0.1f, 2, 0.8f}}},
        {"and is gone after it",
         {{0.8f, 4, 0.8f},
          {0.1f, 4, 0.8f},
          {0.2f, 2, 0.2f},
          {0.0f, 2, 0.2f},
          {0.0f, 4, 0.2f},
          {0.0f, 2, 0.0f}}},
        {"overdriven floats are shown as full scale", {{1.5f, 2, 1.0f}}},
        {"a NaN peak changes nothing", {{0.3f, 2, 0.3f}, {nan, 1, 0.3f}}},
        {"silence reads 0", {{0.0f, 4, 0.0f}, {0.0f, 4, 0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelMeter meter;
        meter.set_window(4);
        EXPECT_EQ(meter.level(), 0.0f);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            meter.add(c.steps[i].buffer_peak, c.steps[i].samples);
            EXPECT_FLOAT_EQ(meter.level(), c.steps[i].level) << "after buffer " << i;
        }
    }
}

}  // namespace
}  // namespace taliro::capture
