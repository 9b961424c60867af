#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/background_program.hpp"
#include "support/temp_dir.hpp"

namespace taliro::testing {

// A PulseAudio server of a test's own, apart from the suite's, so that the test may kill it and
// start it again at the same address. It has one null sink, "private", and the modules given.
class PrivateServer {
  public:
    explicit PrivateServer(std::vector<std::string> modules = {});

    std::string address() const { return "unix:" + (m_dir / "native").string(); }
    // Starts it again after kill(), answering once it answers.
    void start();
    void kill() { m_server.reset(); }

  private:
    TempDir m_dir;
    std::vector<std::string> m_modules;
    std::unique_ptr<BackgroundProgram> m_server;
};

// PULSE_SERVER for the applications this test starts, the suite's own again afterwards.
class ServerAddress {
  public:
    explicit ServerAddress(const std::string& address);
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;
    ~ServerAddress();

  private:
    std::optional<std::string> m_saved;
};

}  // namespace taliro::testing
