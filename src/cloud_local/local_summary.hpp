#pragma once

#include <string>
#include <string_view>

namespace taliro::cloud_local {

// The first line of every local summary, so nobody mistakes it for a language model's work.
inline constexpr std::string_view kLocalSummaryLabel =
    "Local summary (no language model configured): the sentences below are taken from the "
    "transcript as they were spoken.";

// An extractive summary: the transcript's most informative sentences, in their own order, shaped
// by what the prompts plainly ask for (action points, bullet points, a number of sentences or
// words). The transcript is what follows a "Transcription:" line in the user prompt, or the
// whole user prompt.
std::string local_summary(std::string_view system_prompt, std::string_view user_prompt);

}  // namespace taliro::cloud_local
