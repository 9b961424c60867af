#pragma once

#include <memory>

namespace taliro {

// Owns a pointer from a C library and releases it with that library's own function:
// `CHandle<CURL, curl_easy_cleanup>`.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

template <typename T, auto Release>
using CHandle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace taliro
