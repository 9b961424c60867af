#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

#include "app/transports.hpp"
#include "base/diagnostics.hpp"
#include "base/white_space.hpp"
#include "lib/core.hpp"
#include "lib/instance_claim.hpp"

namespace taliro {
namespace {

// Standard output is shared by answers and events from many threads; each line is written whole.
class LineWriter {
  public:
    void write(const std::string& line) {
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    std::mutex m_mutex;
};

class StdoutEventSink final : public EventSink {
  public:
    explicit StdoutEventSink(LineWriter& out) : m_out(out) {}
    void emit(std::string_view event, const OrderedJson& payload) override {
        m_out.write(R"({"event":)" + to_json_text(OrderedJson(event)) + R"(,"payload":)" +
                    to_json_text(payload) + "}");
    }

  private:
    LineWriter& m_out;
};

void handle_line(const std::string& line, Router& router, LineWriter& out) {
    auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    const auto reject = [&](const nlohmann::json& id, std::string text) {
        out.write(reply_envelope(id, Settlement::rejected(std::move(text))));
    };
    if (!request.is_object()) {
        reject(nullptr, request.is_discarded() ? "request is not valid JSON"
                                               : "request is not a JSON object");
        return;
    }
    nlohmann::json id = request.value("id", nlohmann::json());
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        reject(id, "request has no string \"cmd\"");
        return;
    }
    // Moved, not copied: a recording's base64 text may be hundreds of megabytes.
    const auto args = request.find("args");
    nlohmann::json call_args =
        args == request.end() || args->is_null() ? nlohmann::json::object() : std::move(*args);
    router.dispatch(
        cmd->get<std::string>(), std::move(call_args),
        [&out, id](Settlement settlement) { out.write(reply_envelope(id, settlement)); });
}

}  // namespace

int run_headless() {
    LineWriter out;
    StdoutEventSink events(out);
    auto paths = AppPaths::from_environment();
    // Taken before the sweep and held until exit, so that no later start sweeps our files away.
    const InstanceClaim claim = claim_instance(paths);
    if (!claim.lock) write_diagnostic_line(sweep_skipped_line(claim));
    auto core = Core::start(std::move(paths), events, claim.start_mode());
    core->start_background_work();

    // Reading std::cin in step with C stdio goes character by character: minutes for a long
    // recording.
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (is_blank(line)) continue;
        handle_line(line, core->router(), out);
    }
    core->wait_idle();
    return 0;
}

}  // namespace taliro
