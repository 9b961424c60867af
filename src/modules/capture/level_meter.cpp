#include "modules/capture/level_meter.hpp"

#include <algorithm>

namespace taliro::capture {

void LevelMeter::add(float buffer_peak, std::size_t samples) {
    // Written this way round, a NaN peak never replaces the current one.
    if (buffer_peak > m_current) m_current = buffer_peak;
    m_filled += samples;
    const float shown = std::min(std::max(m_current, m_previous), 1.0f);
    if (m_filled >= m_window) {
        m_previous = m_current;
        m_current = 0.0f;
        m_filled = 0;
    }
    m_level.store(shown, std::memory_order_relaxed);
}

}  // namespace taliro::capture
