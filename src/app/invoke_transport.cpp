#include <iostream>
#include <string>

#include "app/transports.hpp"
#include "base/diagnostics.hpp"
#include "lib/core.hpp"

namespace taliro {
namespace {

// Events of a one-shot call go to standard error, one "event NAME PAYLOAD" line each, so that
// standard output holds only the answer.
class StderrEventSink final : public EventSink {
  public:
    void emit(std::string_view event, const OrderedJson& payload) override {
        write_diagnostic_line("event " + std::string(event) + " " + to_json_text(payload));
    }
};

}  // namespace

int run_invoke(std::string_view name, std::string_view args_json) {
    auto args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) {
        write_diagnostic_line("invalid ARGS_JSON: not a JSON value");
        return 2;
    }
    StderrEventSink events;
    auto core = Core::start(AppPaths::from_environment(), events, StartMode::SingleCall);
    const Settlement settlement = core->router().call(name, std::move(args));
    switch (settlement.outcome) {
        case Settlement::Outcome::Ok:
            std::cout << settlement.body << '\n' << std::flush;
            return 0;
        case Settlement::Outcome::Error:
            std::cout << settlement.body << '\n' << std::flush;
            return 1;
        case Settlement::Outcome::Rejected:
            write_diagnostic_line(settlement.body);
            return 2;
    }
    return 2;
}

}  // namespace taliro
