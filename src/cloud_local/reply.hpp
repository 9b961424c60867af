#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace taliro::cloud_local {

// One answer of the service, independent of the HTTP library.
struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

// Writes a piece of an answer to the client; false once the client has gone.
using PieceWriter = std::function<bool(std::string_view)>;

// An answer written piece by piece as it is made. `produce` is called once and answers false
// when the client went away before the whole answer was written.
struct StreamedReply {
    std::string content_type;
    std::function<bool(const PieceWriter&)> produce;
};

// An answer made whole at once whose cost is charged once it has been written: `written` runs
// when all of its body but the last byte has reached the client, so that a client that has read
// the answer finds it charged, and never when the client went away first.
struct ChargedReply {
    Reply reply;
    std::function<void()> written;
};

// An answer written at once, one written as it is made, or one charged once written.
using Answer = std::variant<Reply, StreamedReply, ChargedReply>;

Reply json_reply(const nlohmann::json& body, int status = 200);
Reply html_reply(std::string body, int status = 200);

// A failure as OpenAI-compatible clients read it: {"error":{"message":…,"type":…,"param":null,
// "code":…}}, where the message tells the user what happened and what to do, and the code is the
// status's own where it has one.
Reply error_reply(int status, std::string_view message);

// A refused request parameter: the error also names the parameter (`param`) and a stable `code`
// that a client can act on.
Reply parameter_error_reply(int status, std::string_view message, std::string_view param,
                            std::string_view code);

}  // namespace taliro::cloud_local
