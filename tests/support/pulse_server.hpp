#pragma once

#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace taliro::testing {

// Runs a program (pactl, paplay, espeak-ng, …) and returns its output; throws with its standard
// error when it cannot run or fails.
ProcessResult run_checked(std::vector<std::string> argv);

// A module of the test's PulseAudio server (a null sink, a remap source), unloaded again when
// the object goes.
class LoadedModule {
  public:
    explicit LoadedModule(std::vector<std::string> arguments);
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

  private:
    std::string m_index;
};

// A microphone that hears what is played to the sink "voice": a null sink and a source remapped
// from its monitor, made the server's default source, both unloaded again when the object goes.
class VoiceMicrophone {
  public:
    VoiceMicrophone();

  private:
    LoadedModule m_voice;
    LoadedModule m_microphone;
};

// The server's default sink or source set for as long as the object lives, and the earlier one
// put back when it goes, however the test ends: the suite's later tests expect the default they
// started with.
class DefaultDevice {
  public:
    enum class Kind { Sink, Source };
    DefaultDevice(Kind kind, const std::string& name);
    DefaultDevice(const DefaultDevice&) = delete;
    DefaultDevice& operator=(const DefaultDevice&) = delete;
    ~DefaultDevice();

    // Makes another device the default, still restoring the first default at the end.
    void set(const std::string& name) const;

  private:
    Kind m_kind;
    std::string m_earlier;
};

}  // namespace taliro::testing
