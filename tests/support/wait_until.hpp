#pragma once

#include <chrono>
#include <thread>

namespace taliro::testing {

// Tests run on busy machines: rather than sleep and then look once, they wait for the event they
// need with a deadline. Whether `condition()` held before `limit` passed; it is asked every 20 ms.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace taliro::testing
