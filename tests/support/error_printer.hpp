#pragma once

#include <ostream>

#include "error/taliro_error.hpp"

namespace taliro {

// Lets GoogleTest show a TaliroError in its wire form instead of as bytes.
inline void PrintTo(const TaliroError& error, std::ostream* out) {
    *out << error.to_json().dump();
}

}  // namespace taliro
