#pragma once

#include <functional>
#include <string>

namespace taliro::window {

// Runs `work` on a new thread named "taliro-context" with an 8 MiB stack and waits for it. When
// the thread cannot be created the process stops with "unable to create thread with 8MiB stack".
void run_on_context_thread(std::function<void()> work);

// Prints "taliro-companion: " and the message to standard error and ends the process with
// status 101, the status of a failed start.
[[noreturn]] void fatal_stop(const std::string& message);

}  // namespace taliro::window
