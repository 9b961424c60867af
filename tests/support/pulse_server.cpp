/*
 * Shapes the test's PulseAudio server through pactl and undoes each change when the object that
 * made it goes. Setting up goes through run_checked, which throws on failure; the destructors call
 * run_process and ignore its result, so a failed command does not throw while a test unwinds.
 */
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
    // pactl prints the new module's index on a line of its own; `23\n` is kept as `23` for
    // unload-module.
    m_index = index.substr(0, index.find('\n'));
}

LoadedModule::~LoadedModule() {
    (void)run_process({.argv = {"pactl", "unload-module", m_index}});
}

namespace {
const char* noun(DefaultDevice::Kind kind) {
    return kind == DefaultDevice::Kind::Sink ? "sink" : "source";
}
}  // namespace

// The sink must come first because the source's master is that sink's monitor; members go in
// reverse order, so the source is unloaded before it.
VoiceMicrophone::VoiceMicrophone()
    : m_voice({"module-null-sink", "sink_name=voice", "rate=44100", "channels=1"}),
      m_microphone({"module-remap-source", "master=voice.monitor", "source_name=microphone"}) {
    run_checked({"pactl", "set-default-source", "microphone"});
}

DefaultDevice::DefaultDevice(Kind kind, const std::string& name) : m_kind(kind) {
    const std::string earlier =
        run_checked({"pactl", std::string("get-default-") + noun(kind)}).stdout_data;
    // Must be read before set() changes the default, and stays untouched by later calls of set().
    m_earlier = earlier.substr(0, earlier.find('\n'));
    set(name);
}

DefaultDevice::~DefaultDevice() {
    (void)run_process({.argv = {"pactl", std::string("set-default-") + noun(m_kind), m_earlier}});
}

void DefaultDevice::set(const std::string& name) const {
    run_checked({"pactl", std::string("set-default-") + noun(m_kind), name});
}

}  // namespace taliro::testing
