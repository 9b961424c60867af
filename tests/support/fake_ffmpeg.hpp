#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace taliro::testing {

// A stand-in for the application's ffmpeg: a directory holding an executable shell script
// "ffmpeg" that logs each call's arguments and then runs `body`. In the body, "$call" is the
// number of the current call (1 for the first) and "${@: -1}" the last argument.
class FakeFfmpeg {
  public:
    explicit FakeFfmpeg(std::string_view body);

    // Where the fake lies, to pass as the application's directory.
    const std::filesystem::path& dir() const { return m_dir.path(); }
    // One entry per call so far: its arguments joined by single spaces.
    std::vector<std::string> calls() const;

  private:
    TempDir m_dir;
};

}  // namespace taliro::testing
