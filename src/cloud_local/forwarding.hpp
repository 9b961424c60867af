#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "cloud_local/reply.hpp"
#include "cloud_local/upstream.hpp"

namespace taliro::cloud_local {

// An upstream that gave no answer, or no success, as a 502 that names the upstream and says
// what went wrong there. `what` is "chat" or "transcription".
Reply forwarded_failure(std::string_view what, const Upstream& upstream, std::string_view path,
                        const tl::expected<UpstreamAnswer, std::string>& answer);

}  // namespace taliro::cloud_local
