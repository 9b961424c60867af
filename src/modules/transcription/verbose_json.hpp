#pragma once

#include <string_view>

#include "error/taliro_error.hpp"
#include "modules/transcription/transcript.hpp"

namespace taliro {

// Reads a transcription answer in the verbose JSON form: its `text`, and its `segments`, or,
// when there are none, its `words` grouped into one segment per run of one speaker (unlabelled
// words alone give no segments).
Result<Transcript> parse_verbose_json(std::string_view body);

}  // namespace taliro
