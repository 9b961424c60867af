#pragma once

#include <string_view>

#include "cloud_local/reply.hpp"
#include "cloud_local/upstream_switch.hpp"

namespace taliro::cloud_local {

// POST /control/upstreams: replaces the upstreams in force. The body names each kind as null (the
// built-in engine) or {"base_url", "key" (may be absent), "model" (may be absent)}; a kind left
// out keeps its upstream. The answer says what is in force now, without the keys.
Reply change_upstreams(UpstreamSwitch& upstreams, std::string_view body);

// Whether a control request carries the service's control token, compared in constant time.
bool carries_control_token(std::string_view authorization, std::string_view token);

}  // namespace taliro::cloud_local
