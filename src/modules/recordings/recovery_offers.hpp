#pragma once

#include <filesystem>
#include <vector>

#include "modules/recordings/recovered_recording_state.hpp"

namespace taliro {

// Recordings that a start offered for recovery and that the user has not answered yet. They are
// listed in a file in the recordings directory so that a later start's sweep keeps them even when
// a newer recording was made meanwhile: a recording the user has not seen through is never swept.

// The list's file in the recordings directory; not a recording's name, so the sweep passes it by.
inline constexpr const char* kRecoveryOffersFile = "recovery_offers";

// The open offers whose recordings are still in `dir`; none when the list is missing or unreadable.
std::vector<KeptRecording> read_recovery_offers(const std::filesystem::path& dir);

// Makes `offers` the list; removes the list when it is empty. Logs a failure and goes on.
void write_recovery_offers(const std::filesystem::path& dir,
                           const std::vector<KeptRecording>& offers);

// The user answered the offer of `answered` (took it over or discarded it): it leaves the list.
void close_recovery_offer(const std::filesystem::path& dir, const KeptRecording& answered);

}  // namespace taliro
