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

}  // namespace taliro::testing
