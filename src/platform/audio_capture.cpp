/*
 * Maps each sample format to a fixed short name; the views refer to string literals, so they stay
 * valid for the whole run.
 */
#include "platform/audio_capture.hpp"

namespace taliro {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I24:
            return "I24";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
        case SampleFormat::ALaw:
            return "A-law";
        case SampleFormat::ULaw:
            return "u-law";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace taliro
