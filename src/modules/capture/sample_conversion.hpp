#pragma once

#include <cmath>
#include <cstdint>

namespace taliro::capture {

// The 16-bit sample a float sample is written as: clipped to full scale, scaled by 32767 and
// truncated toward zero, so that -1.0 becomes -32767. NaN carries no signal and becomes 0.
inline std::int16_t to_i16(float sample) {
    if (std::isnan(sample)) return 0;
    const float clipped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    return static_cast<std::int16_t>(clipped * 32767.0f);
}

inline std::int16_t to_i16(std::int16_t sample) {
    return sample;
}

// How loud a sample is on the scale where full scale is 1.0. Float samples keep their
// unclipped value, so an overdriven signal reports more than 1.0; NaN stays NaN and so never
// raises a peak.
inline float magnitude(float sample) {
    return std::fabs(sample);
}

inline float magnitude(std::int16_t sample) {
    return std::fabs(static_cast<float>(sample)) / 32768.0f;
}

}  // namespace taliro::capture
