#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace taliro {

// What the start-up sweep keeps for recovery: one recording, and, when a meeting was cut off
// before its two tracks were mixed, the system-audio track recorded alongside it.
struct KeptRecording {
    std::filesystem::path path;
    std::optional<std::filesystem::path> system_track;

    bool operator==(const KeptRecording&) const = default;
};

// The recording the start-up sweep kept for recovery. Filled once when the core starts, emptied
// by the page's answer to the offer; shared by the two recovery commands.
class RecoveredRecordingState {
  public:
    explicit RecoveredRecordingState(std::optional<KeptRecording> kept = std::nullopt)
        : m_kept(std::move(kept)) {}

    // The held recording, left in place.
    std::optional<KeptRecording> peek() const {
        std::lock_guard lock(m_mutex);
        return m_kept;
    }

    // The held recording, leaving the state empty for good.
    std::optional<KeptRecording> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_kept, std::nullopt);
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<KeptRecording> m_kept;
};

}  // namespace taliro
