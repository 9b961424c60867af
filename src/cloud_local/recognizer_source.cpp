/*
 * Hands out the given recogniser, or loads one under the lock so that concurrent first callers
 * share it.
 */
#include "cloud_local/recognizer_source.hpp"

namespace taliro::cloud_local {

tl::expected<Recognizer*, std::string> RecognizerSource::get() {
    if (m_given) return m_given;
    std::lock_guard lock(m_mutex);
    if (m_loaded) return m_loaded.get();
    if (!m_load) return tl::unexpected(std::string("the built-in recogniser is not available"));
    auto loaded = m_load();
    // Nothing is stored on failure, so the next call tries again.
    if (!loaded) return tl::unexpected(loaded.error());
    m_loaded = std::move(*loaded);
    return m_loaded.get();
}

}  // namespace taliro::cloud_local
