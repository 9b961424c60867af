#include "app/window/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace taliro::window {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

void* run_work(void* work) {
    pthread_setname_np(pthread_self(), "taliro-context");
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

void fatal_stop(const std::string& message) {
    std::fprintf(stderr, "taliro-companion: %s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(101);
}

void run_on_context_thread(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, &run_work, &work);
    pthread_attr_destroy(&attributes);
    if (created != 0) fatal_stop("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
}

}  // namespace taliro::window
