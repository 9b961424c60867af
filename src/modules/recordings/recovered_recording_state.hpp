#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace taliro {

// The recording the start-up sweep kept for recovery. Filled once when the core starts, emptied
// by the page's answer to the offer; shared by the two recovery commands.
class RecoveredRecordingState {
  public:
    explicit RecoveredRecordingState(std::optional<std::filesystem::path> kept = std::nullopt)
        : m_path(std::move(kept)) {}

    // The held path, left in place.
    std::optional<std::filesystem::path> peek() const {
        std::lock_guard lock(m_mutex);
        return m_path;
    }

    // The held path, leaving the state empty for good.
    std::optional<std::filesystem::path> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_path, std::nullopt);
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<std::filesystem::path> m_path;
};

}  // namespace taliro
