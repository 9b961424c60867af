#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "base/wire.hpp"

namespace taliro {

// How a device stores one sample.
enum class SampleFormat : std::uint8_t { U8, I16, I24, I32, F32, F64, ALaw, ULaw };

// The short name of a sample format: the kind's letter and the bit width ("I16", "F32").
std::string_view sample_format_name(SampleFormat format);

// A device's default format.
struct StreamFormat {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat sample_format = SampleFormat::I16;
};

// The layout a stream delivers its samples in; the samples' format is the one of the data
// callback it is opened with. Buffers have the platform's default size.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// Receives one buffer of interleaved samples on the platform's audio thread. It runs while the
// audio thread waits, so it must return quickly and must neither allocate nor log.
using F32DataCallback = std::function<void(std::span<const float>)>;
using I16DataCallback = std::function<void(std::span<const std::int16_t>)>;
using DataCallback = std::variant<F32DataCallback, I16DataCallback>;

// Why a running stream stopped delivering for good.
enum class StreamEnd : std::uint8_t {
    DeviceGone,  // its device was unplugged or removed
    ServerGone,  // the sound server went away
};

// What a running stream reports besides its samples. Both run on the platform's audio thread,
// so, like the data callback, they must return quickly and must neither allocate nor log.
struct StreamNotices {
    std::function<void(StreamEnd)> ended;  // no buffer follows
    std::function<void()> moved;           // the server moved the stream to another device
};

// A device as people and the sound server know it.
struct DeviceLabel {
    std::string name;             // the server's name for it
    std::string description;      // for people
    bool records_output = false;  // it records what an output device plays, not a microphone
};

// A stream recording one device. Destroying it closes it; no callback runs once the destructor
// has returned. Its samples keep to the wall clock from the first: what a move to another device
// missed, or what the platform dropped, is delivered as silence in its place.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    // Starts delivering buffers to the data callback and waits for the first one. Answers when
    // its first sample was recorded, in microseconds since the Unix epoch on the wall clock, so
    // that captures of different devices can be laid on one time line.
    virtual tl::expected<std::uint64_t, std::string> play() = 0;
    // The device the stream records now, which changes when the server moves it; the error is
    // the platform's text. Not for the audio thread.
    virtual tl::expected<DeviceLabel, std::string> device() = 0;
};

// Something that can be recorded: an input device such as a microphone, or an output device
// whose stream records what it plays (loopback).
class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual tl::expected<StreamFormat, std::string> default_format() const = 0;
    // Whether a stream on this device delivers the samples of the callback it is opened with,
    // whatever the device's own sample format (a sound server that converts them on request).
    virtual bool converts_sample_formats() const = 0;
    // Opens a stream on this device. Nothing is delivered before play(); the error text is the
    // platform's own.
    virtual tl::expected<std::unique_ptr<CaptureStream>, std::string> open_stream(
        const StreamConfig& config, DataCallback on_data, StreamNotices notices) = 0;
};

// An input device as the sound server lists it.
struct InputSource {
    std::string name;         // the server's name for it, which start takes
    std::string description;  // for people
    bool is_default = false;  // the one recorded when none is chosen

    static constexpr auto kWire = wire_record("MicrophoneSource", field("name", &InputSource::name),
                                              field("description", &InputSource::description),
                                              field("isDefault", &InputSource::is_default));
};

// The operating system's audio service.
class AudioHost {
  public:
    virtual ~AudioHost() = default;
    // The device the system plays through by default, opened for loopback recording, or a
    // complete sentence saying what is missing for one that can be recorded.
    virtual tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_output_device() = 0;
    // The output device of that name, opened for loopback recording, or a complete sentence
    // saying why it cannot be had.
    virtual tl::expected<std::unique_ptr<CaptureDevice>, std::string> output_device(
        const std::string& name) = 0;
    // The input devices, the default one first; recordings of output devices are left out. The
    // error is a complete sentence, such as when no sound server answers.
    virtual tl::expected<std::vector<InputSource>, std::string> input_sources() = 0;
    // The input device of that name, or a complete sentence saying why it cannot be had. Its
    // streams stay on it and end when it goes.
    virtual tl::expected<std::unique_ptr<CaptureDevice>, std::string> input_device(
        const std::string& name) = 0;
    // The input device recorded by default (the first input when the server's default records
    // an output). While the server's default is an input, its streams follow the default: the
    // server moves them, converting to their format, when the default changes or goes.
    virtual tl::expected<std::unique_ptr<CaptureDevice>, std::string> default_input_device() = 0;
};

// This platform's audio service. Creating it connects to nothing yet.
std::shared_ptr<AudioHost> make_audio_host();

// What the user can do when a stream on the default output device, or on a microphone, cannot be
// opened on this platform, as a sentence that follows the error.
std::string_view loopback_open_advice();
std::string_view microphone_open_advice();

}  // namespace taliro
