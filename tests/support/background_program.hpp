#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace taliro::testing {

// A program (parecord, paplay, pulseaudio, …) running beside the test until stopped or until the
// object goes, whichever comes first; stopping kills it and waits for its end.
class BackgroundProgram {
  public:
    // Starts it, looked up on PATH; throws when it cannot start.
    explicit BackgroundProgram(std::vector<std::string> argv);
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram() { stop(); }

    void stop();
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

}  // namespace taliro::testing
