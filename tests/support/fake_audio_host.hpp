#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_capture.hpp"

namespace taliro::testing {

// An audio service whose device, format and failures a test chooses. The test plays the audio
// thread: deliver() hands a buffer to the playing stream's data callback.
class FakeAudioHost final : public AudioHost {
  public:
    struct Options {
        bool has_device = true;
        tl::expected<StreamFormat, std::string> format =
            StreamFormat{.channels = 2, .sample_rate = 48000, .sample_format = SampleFormat::F32};
        bool converts_formats = false;  // delivers any device format as the callback's
        std::string open_error;         // open_stream fails with it unless empty
        std::string play_error;         // play fails with it unless empty
        // The input devices, default first, or why they cannot be listed.
        tl::expected<std::vector<InputSource>, std::string> inputs = std::vector<InputSource>{
            {.name = "mic", .description = "Built-in microphone", .is_default = true}};
    };

    explicit FakeAudioHost(Options options);
    FakeAudioHost() : FakeAudioHost(Options{}) {}

    tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_output_device() override;
    // An output of any name, recording the same played buffers as the default one.
    tl::expected<std::unique_ptr<CaptureDevice>, std::string> output_device(
        const std::string& name) override;
    tl::expected<std::vector<InputSource>, std::string> input_sources() override;
    // Any listed input device; every device records the same played buffers.
    tl::expected<std::unique_ptr<CaptureDevice>, std::string> input_device(
        const std::string& name) override;
    // The first listed input device.
    tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_input_device() override;
    // The name of the device the last stream was opened on.
    std::string last_opened() const;

    // While held, opening a stream blocks, as a pending permission prompt would.
    void hold_opens();
    void release_opens();
    // While held, closing a stream blocks, as a stuck audio thread would.
    void hold_closes();
    void release_closes();

    // Wait until that many opens are blocked, or streams have been closed; false after 5 s.
    bool wait_for_blocked_opens(int count);
    bool wait_for_closed_streams(int count);

    // Hand one buffer to the playing stream's data callback; false when no stream is playing
    // or its callback takes the other sample type.
    bool deliver(std::span<const float> samples);
    bool deliver(std::span<const std::int16_t> samples);
    // Tell the playing stream that it ended, or that the server moved it to `device`; false when
    // no stream is playing.
    bool end_stream(StreamEnd end);
    bool move_stream(DeviceLabel device);

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

}  // namespace taliro::testing
