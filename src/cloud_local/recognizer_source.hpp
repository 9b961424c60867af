#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <tl/expected.hpp>

#include "cloud_local/recognizer.hpp"

namespace taliro::cloud_local {

// The built-in recogniser: one given at start, or one loaded when a request first needs it (a
// service started with a transcription upstream does not hold its memory until it is switched to
// the built-in recogniser).
class RecognizerSource {
  public:
    using Loader = std::function<tl::expected<std::unique_ptr<Recognizer>, std::string>()>;

    // `given` outlives the service; when it is null, `load` makes one on first need, and without
    // a loader there is no built-in recogniser.
    explicit RecognizerSource(Recognizer* given, Loader load = {})
        : m_given(given), m_load(std::move(load)) {}

    // The recogniser, loading it on the first call; why there is none when it cannot be loaded.
    // Thread-safe.
    tl::expected<Recognizer*, std::string> get();

  private:
    Recognizer* const m_given;
    const Loader m_load;
    std::mutex m_mutex;
    std::unique_ptr<Recognizer> m_loaded;
};

}  // namespace taliro::cloud_local
