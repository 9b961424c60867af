#include "support/pulse_server.hpp"

#include <stdexcept>

namespace taliro::testing {

ProcessResult run_checked(std::vector<std::string> argv) {
    auto result = run_process({.argv = std::move(argv)});
    if (!result) throw std::runtime_error(result.error());
    if (!result->succeeded()) throw std::runtime_error(result->stderr_data);
    return std::move(*result);
}

LoadedModule::LoadedModule(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"pactl", "load-module"});
    const std::string index = run_checked(std::move(arguments)).stdout_data;
    m_index = index.substr(0, index.find('\n'));
}

LoadedModule::~LoadedModule() {
    (void)run_process({.argv = {"pactl", "unload-module", m_index}});
}

}  // namespace taliro::testing
