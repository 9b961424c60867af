#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <stop_token>

#include "cloud_local/reply.hpp"

namespace taliro::cloud_local {

// Whether the answer may begin with blanks written while the client waits.
enum class Heartbeat { Blanks, None };

// Runs `work` on a thread of its own while the client waits for the answer, with
// Heartbeat::Blanks writing a blank to the client every second meanwhile. JSON readers skip
// leading blanks, and a write that fails shows that the client has gone: cpp-httplib 0.11 gives
// a handler no other view of its socket. Without blanks, a client that leaves is noticed only
// when the answer is written. Nothing when the client went away; `work` was then asked to stop,
// and has ended.
std::optional<Reply> answer_while_client_waits(httplib::DataSink& sink, Heartbeat heartbeat,
                                               const std::function<Reply(std::stop_token)>& work);

}  // namespace taliro::cloud_local
