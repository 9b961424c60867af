#pragma once

#include <memory>
#include <string>

#include <glib-object.h>

namespace taliro::window {

// Owning pointers for the GLib handles the window keeps: one unref or free per handle, always.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// Collects a GError out-parameter: `GErrorOut error; f(..., error.out()); if (error) ...`.
class GErrorOut {
  public:
    GError** out() { return &m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }
    std::string message() const { return m_raw != nullptr ? m_raw->message : ""; }
    ~GErrorOut() {
        if (m_raw != nullptr) g_error_free(m_raw);
    }

  private:
    GError* m_raw = nullptr;
};

}  // namespace taliro::window
