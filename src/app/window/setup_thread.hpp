#pragma once

#include <functional>
#include <string>

namespace taliro::window {

// The window's setup (decompressing the embedded page, building its policies) runs on a thread of
// its own with a fixed 8 MiB stack, so that it never depends on how much stack the main thread was
// given. Runs `work` on a new thread named "taliro-setup" and waits for it. When the thread cannot
// be created the process stops with "unable to create thread with 8MiB stack".
void run_on_setup_thread(std::function<void()> work);

// Prints "taliro-companion: " and the message to standard error and ends the process with
// status 101, the status of a failed start.
[[noreturn]] void fatal_stop(const std::string& message);

}  // namespace taliro::window
