/*
 * Builds settlements and joins their bodies into JSON envelopes as text, so a result serialized
 * once is not parsed again.
 */
#include "lib/settlement.hpp"

namespace taliro {
namespace {

// The members after the opening brace: "ok":…, "error":… or "rejected":"…".
std::string outcome_members(const Settlement& settlement) {
    switch (settlement.outcome) {
        case Settlement::Outcome::Ok:
            return R"("ok":)" + settlement.body;
        case Settlement::Outcome::Error:
            return R"("error":)" + settlement.body;
        case Settlement::Outcome::Rejected:
            break;
    }
    // A rejection's body is plain text, so it is quoted and escaped here; the other two bodies are
    // JSON already and go in unchanged.
    return R"("rejected":)" + to_json_text(nlohmann::json(settlement.body));
}

}  // namespace

Settlement Settlement::error(const TaliroError& error) {
    return {Outcome::Error, to_json_text(error.to_json())};
}

Settlement Settlement::rejected(std::string text) {
    return {Outcome::Rejected, std::move(text)};
}

std::string reply_envelope(const Settlement& settlement) {
    return "{" + outcome_members(settlement) + "}";
}

std::string reply_envelope(const nlohmann::json& id, const Settlement& settlement) {
    return R"({"id":)" + to_json_text(id) + "," + outcome_members(settlement) + "}";
}

}  // namespace taliro
