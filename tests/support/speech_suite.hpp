#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/audio.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace taliro::testing {

// A suite whose every test plays one sentence, which espeak-ng speaks into a WAV file once for the
// suite: without a voice on this machine every test skips, saying why. Each test has a fresh
// `root` folder of its own.
class SpeechSuite : public ::testing::Test {
  protected:
    void SetUp() override {
        if (s_no_speech) GTEST_SKIP() << *s_no_speech;
    }

    // Speaks `sentence` into the suite's speech file; false when there is no voice to speak it.
    static bool make_speech(const std::string& sentence) {
        s_no_speech = why_no_speech();
        if (s_no_speech) return false;
        s_files = new TempDir;
        run_checked({"espeak-ng", "-w", speech().string(), sentence});
        return true;
    }
    static void drop_speech() {
        delete s_files;
        s_files = nullptr;
    }

    // The suite's own folder, which holds the speech.
    static std::filesystem::path files() { return s_files->path(); }
    static std::filesystem::path speech() { return *s_files / "speech.wav"; }
    static double speech_seconds() {
        const auto wav = read_wav(speech());
        return static_cast<double>(wav->samples.size()) / wav->channels / wav->sample_rate;
    }

    TempDir root;

  private:
    static inline std::optional<std::string> s_no_speech;
    static inline TempDir* s_files = nullptr;
};

}  // namespace taliro::testing
