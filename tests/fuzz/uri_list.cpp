// The text/uri-list of files dropped on the window.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/window/drag_drop.hpp"
#include "fuzz/fuzz_check.hpp"

// Hands the raw bytes as a URI list to paths_from_uri_list and aborts when a returned path is
// relative or holds a NUL; a list yielding no paths passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using taliro::fuzz::require;
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    for (const auto& path : taliro::window::paths_from_uri_list(list)) {
        require(path.starts_with('/'), "a dropped path is absolute");
        require(path.find('\0') == std::string::npos, "a dropped path holds no NUL");
    }
    return 0;
}
