/*
 * Runs a piece of work on a thread with a fixed stack size while the caller waits, and ends the
 * process when start-up cannot go on.
 */
#include "app/window/setup_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "base/diagnostics.hpp"

namespace taliro::window {
namespace {

constexpr std::size_t kSetupStackBytes = 8 * 1024 * 1024;

void* run_work(void* work) {
    pthread_setname_np(pthread_self(), "taliro-setup");
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

void fatal_stop(const std::string& message) {
    write_diagnostic_line("taliro-companion: " + message);
    // _Exit runs no destructors and flushes no streams, so buffered output would be lost without
    // this.
    std::fflush(nullptr);
    std::_Exit(101);
}

void run_on_setup_thread(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSetupStackBytes);
    pthread_t thread;
    // The thread gets a pointer to this call's own parameter, which stays valid because the join
    // below waits for the work to end.
    const int created = pthread_create(&thread, &attributes, &run_work, &work);
    pthread_attr_destroy(&attributes);
    if (created != 0) fatal_stop("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
}

}  // namespace taliro::window
