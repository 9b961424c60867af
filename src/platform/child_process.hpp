#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

struct ProcessSpec {
    // The program (argv[0], looked up on PATH when it has no slash) and its arguments. No shell
    // is involved, so no argument is ever interpreted.
    std::vector<std::string> argv;
    // Variables to set (a value) or remove (nullopt) in the inherited environment.
    std::map<std::string, std::optional<std::string>> env;
    // Written to the child's standard input, which is then closed.
    std::string stdin_data;
    std::optional<std::filesystem::path> working_dir;
};

struct ProcessResult {
    std::optional<int> exit_code;  // set when the child exited
    std::optional<int> signal;     // set when a signal ended it
    std::string stdout_data;
    std::string stderr_data;

    bool succeeded() const { return exit_code == 0; }
};

// Runs a child to completion, feeding its standard input and collecting both output streams.
// Fails only when the child cannot be started; the text names the program and the reason.
tl::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec);

}  // namespace taliro
