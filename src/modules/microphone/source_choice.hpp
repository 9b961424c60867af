#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/audio_capture.hpp"

namespace taliro::microphone {

// The input device a recording takes, and what the user should be told about the choice.
struct SourceChoice {
    std::string name;
    std::optional<std::string> warning;  // set when the asked device could not be had
    bool follows_default = false;        // the default was taken, so the recording follows it
};

// What is said when the sound server has no input device to record.
std::string no_microphone();

// The asked input device when the sound server has it, else the default one (with a warning
// when a device was asked for); no name, or an empty one, asks for the default. The error is a
// complete sentence.
tl::expected<SourceChoice, std::string> choose_source(AudioHost& host,
                                                      const std::optional<std::string>& asked);

}  // namespace taliro::microphone
