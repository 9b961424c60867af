#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "error/taliro_error.hpp"

namespace taliro {

// How one call ended.
struct Settlement {
    enum class Outcome {
        Ok,        // body: the result as compact JSON
        Error,     // body: the TaliroError's wire form as compact JSON
        Rejected,  // body: plain text; the name was unknown or the arguments were bad
    };
    Outcome outcome;
    std::string body;

    template <typename Json>
    static Settlement ok(const Json& result) {
        return {Outcome::Ok, to_json_text(result)};
    }
    static Settlement error(const TaliroError& error);
    static Settlement rejected(std::string text);
};

// The one wire form of a settled call: {"ok":RESULT}, {"error":ERROR} or {"rejected":"TEXT"}.
// The page's bridge reads it as it is; the headless transport puts the call's id first:
// {"id":ID,"ok":RESULT}.
std::string reply_envelope(const Settlement& settlement);
std::string reply_envelope(const nlohmann::json& id, const Settlement& settlement);

}  // namespace taliro
