#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "modules/recordings/recording_names.hpp"

namespace taliro {

// What the start-up sweep keeps for recovery: one recording, and, when a meeting was cut off
// before its two tracks were mixed, the system-audio track recorded alongside it.
struct KeptRecording {
    std::filesystem::path path;
    std::optional<std::filesystem::path> system_track;

    bool operator==(const KeptRecording&) const = default;
};

// The recording offered for recovery: the one the start-up sweep kept, or, while none is held,
// the tracks of captures whose stop failed in this run, which the page was never handed. Emptied
// by the page's answer to the offer; shared by the two recovery commands and the capture stops.
class RecoveredRecordingState {
  public:
    explicit RecoveredRecordingState(std::optional<KeptRecording> kept = std::nullopt)
        : m_kept(std::move(kept)) {}

    // Offers the file of a capture whose stop failed. A meeting's microphone track and its
    // system-audio track, both left so, become one offer; a recording the sweep kept stays the
    // offer, and the track waits on disk for the next start's sweep.
    void hold_unfinished(const std::filesystem::path& track) {
        const bool is_system_track = track.filename().native().ends_with(kSystemTrackSuffix);
        std::lock_guard lock(m_mutex);
        if (m_kept && !m_kept_unfinished) return;
        m_kept_unfinished = true;
        const bool holds_system_alone = m_kept && m_kept_system_alone && !m_kept->system_track;
        const bool holds_microphone_alone = m_kept && !m_kept_system_alone && !m_kept->system_track;
        if (is_system_track && holds_microphone_alone) {
            m_kept->system_track = track;
        } else if (!is_system_track && holds_system_alone) {
            m_kept = KeptRecording{track, m_kept->path};
            m_kept_system_alone = false;
        } else {
            m_kept = KeptRecording{track, std::nullopt};
            m_kept_system_alone = is_system_track;
        }
    }

    // The held recording, left in place.
    std::optional<KeptRecording> peek() const {
        std::lock_guard lock(m_mutex);
        return m_kept;
    }

    // The held recording, leaving the state empty for good.
    std::optional<KeptRecording> take() {
        std::lock_guard lock(m_mutex);
        m_kept_unfinished = false;
        m_kept_system_alone = false;
        return std::exchange(m_kept, std::nullopt);
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<KeptRecording> m_kept;
    // Whether the offer is this run's failed stops rather than the sweep's.
    bool m_kept_unfinished = false;
    // Whether that offer is a system-audio track whose microphone track has not come.
    bool m_kept_system_alone = false;
};

}  // namespace taliro
