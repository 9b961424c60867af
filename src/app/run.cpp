/*
 * Turns the command line into one mode of the program and an exit status. run() drops the program
 * name and compares the first remaining argument with the known modes in turn: window flags go on
 * to run_window_with, headless and invoke to the transports, and the informational modes print to
 * standard output directly. A command line that fits no mode ends in usage_error.
 */
#include "app/run.hpp"

#include <iostream>
#include <string>
#include <string_view>

#include "app/transports.hpp"
#include "app/window/run_window.hpp"
#include "base/diagnostics.hpp"
#include "lib/command_list.hpp"

namespace taliro {
namespace {

// The adjacent literals join at compile time, so TALIRO_VERSION has to be a macro for a string
// literal.
constexpr std::string_view kUsage = "Taliro Companion " TALIRO_VERSION R"(
Record, transcribe and summarize — companion to Taliro Vault

Usage:
  taliro-companion                         open the application window
  taliro-companion --dev                   open the window with the page from the Vite development
                                           server (start it first: cd ui && npm run dev)
  taliro-companion --automation            open the window for WebKitWebDriver to drive (tests)
  taliro-companion --headless              run without a window: one JSON request per line on
                                           standard input, {"id": ..., "cmd": NAME, "args": {...}};
                                           one JSON answer or event per line on standard output
  taliro-companion invoke NAME [ARGS_JSON] run one command and print its JSON answer
                                           (exit 0: result, 1: error object, 2: rejected call)
  taliro-companion --list-commands         print the commands with their arguments, and the
                                           events, as one line of JSON
  taliro-companion --version               print the version
  taliro-companion --help                  print this text
)";

// Returns the status so that a caller can end with one return statement; run_invoke gives the same
// 2 for a rejected call.
int usage_error(std::string_view what) {
    write_diagnostic_line("taliro-companion: " + std::string(what) +
                          "\nTry 'taliro-companion --help'.");
    return 2;
}

// --dev and --automation, in any order, each at most once.
int run_window_with(std::span<char*> flags) {
    window::WindowOptions options;
    for (const std::string_view flag : flags) {
        // A flag matches only while its option is still unset, so a repeat falls through to the
        // error: --dev --dev fails on the second one with status 2, before a window opens.
        if (flag == "--dev" && options.page_source != window::PageSource::DevServer)
            options.page_source = window::PageSource::DevServer;
        else if (flag == "--automation" && options.automation != window::Automation::On)
            options.automation = window::Automation::On;
        else
            return usage_error("unexpected argument '" + std::string(flag) + "' for the window");
    }
    return window::run_window(options);
}

}  // namespace

int run(std::span<char*> argv) {
    // An argv without even a program name must stay at offset 0, as offset 1 would be out of
    // range.
    const std::span<char*> args = argv.subspan(argv.empty() ? 0 : 1);
    const std::string_view first = args.empty() ? "" : args[0];
    // Tests args and not first for emptiness: an empty string given as argument also makes first
    // empty, yet it ends as an unknown argument.
    if (args.empty() || first == "--dev" || first == "--automation") return run_window_with(args);
    if (first == "--version") {
        std::cout << "taliro-companion " TALIRO_VERSION "\n";
        return 0;
    }
    if (first == "--list-commands") {
        if (args.size() > 1) return usage_error("--list-commands takes no further arguments");
        std::cout << to_json_text(command_list()) << "\n";
        return 0;
    }
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (first == "--headless") {
        if (args.size() > 1) return usage_error("--headless takes no further arguments");
        return run_headless();
    }
    if (first == "invoke") {
        // The count includes the word invoke: 2 means a name alone, which gets {} as its
        // arguments, and 3 adds the JSON text.
        if (args.size() < 2 || args.size() > 3)
            return usage_error("usage: invoke NAME [ARGS_JSON]");
        return run_invoke(args[1], args.size() == 3 ? std::string_view(args[2]) : "{}");
    }
    return usage_error("unknown argument '" + std::string(first) + "'");
}

}  // namespace taliro
