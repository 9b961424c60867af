#pragma once

#include <string_view>
#include <vector>

#include "cloud_local/recognizer.hpp"
#include "cloud_local/reply.hpp"
#include "cloud_local/transcription_request.hpp"

namespace taliro::cloud_local {

// The answer to a transcription request from its recognised segments, in the format it asked
// for: the verbose JSON transcript (also for plain JSON), plain text, SubRip or WebVTT.
Reply transcript_reply(const std::vector<RecognizedSegment>& segments, double duration,
                       const TranscriptionRequest& request);

// The content type of an answer in `format`.
std::string_view transcript_content_type(TranscriptFormat format);

// Whether blanks may precede an answer in `format`: JSON readers skip them, subtitles and plain
// text would show them.
bool allows_leading_blanks(TranscriptFormat format);

}  // namespace taliro::cloud_local
