#pragma once

#include <cstdio>
#include <cstdlib>

namespace taliro::fuzz {

// Stops the run when a property of the parser does not hold, so that libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

}  // namespace taliro::fuzz
