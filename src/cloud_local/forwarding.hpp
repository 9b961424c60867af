#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cloud_local/reply.hpp"
#include "cloud_local/upstream.hpp"

namespace taliro::cloud_local {

// An upstream that gave no answer, or no success, as a 502 that names the upstream and says
// what went wrong there. `what` is "chat" or "transcription".
Reply forwarded_failure(std::string_view what, const Upstream& upstream, std::string_view path,
                        const tl::expected<UpstreamAnswer, std::string>& answer);

// Which model served a request, as the statement names it: the upstream's model (else the one the
// request named) and where it runs, or `built_in` when the local engine did the work.
std::string served_by(const std::optional<Upstream>& upstream, std::string_view requested_model,
                      std::string_view built_in);

}  // namespace taliro::cloud_local
