// A transcription request's multipart body as the local service receives it: the form is read,
// its file stored and decoded, its fields checked, and the work handed to an upstream that does
// not answer, so that no recogniser is needed.
#include <httplib.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud_local/ledger.hpp"
#include "cloud_local/server.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using taliro::fuzz::require;
namespace cloud_local = taliro::cloud_local;

constexpr const char* kBoundary = "fuzzboundary";

// One service for the whole run, with an account that has credit for every request.
struct Service {
    std::filesystem::path dir;
    std::unique_ptr<cloud_local::Ledger> ledger;
    cloud_local::RecognizerSource no_recognizer{nullptr};
    std::unique_ptr<cloud_local::LocalCloud> cloud;
    std::string key;
    std::thread serving;

    Service() {
        ::signal(SIGPIPE, SIG_IGN);
        dir = std::filesystem::temp_directory_path() /
              ("taliro-fuzz-transcription-form-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "uploads");
        ledger = std::move(*cloud_local::Ledger::open(dir / "ledger.sqlite3"));
        cloud = std::move(*cloud_local::LocalCloud::bind(
            cloud_local::ServiceSettings{
                .starting_credit = 1'000'000 * cloud_local::kMicrosPerEuro,
                .scratch_dir = dir / "uploads",
                .max_audio_seconds = 60,
                .max_upload_bytes = 1024 * 1024,
                .transcription_upstream = cloud_local::Upstream{"http://127.0.0.1:1", {}, {}},
                .log_line = [](const std::string&) {}},
            *ledger, no_recognizer, 0));
        serving = std::thread([this] { cloud->serve(); });
        for (int i = 0; i < 500 && !client().Get("/"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto registered = client().Post("/api/register");
        require(registered && registered->status == 200, "registration works");
        key = nlohmann::json::parse(registered->body)["litellm_key"];
    }

    ~Service() {
        cloud->stop();
        serving.join();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", cloud->port());
        client.set_read_timeout(std::chrono::seconds(30));
        return client;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto answer = service.client().Post("/v1/audio/transcriptions",
                                        {{"Authorization", "Bearer " + service.key}}, body,
                                        std::string("multipart/form-data; boundary=") + kBoundary);
    require(static_cast<bool>(answer), "every body is answered");
    // The work reaches the upstream only for a readable form with audio in it; that answer
    // begins with the blanks written while it waits.
    const auto parsed = nlohmann::json::parse(answer->body, nullptr, false);
    require(parsed.is_object() && parsed.contains("error"), "every answer here is a JSON error");
    const auto& error = parsed["error"];
    require(error["message"].is_string() && error["type"].is_string() && error.contains("param") &&
                error.contains("code"),
            "an error is typed and names its parameter and code");
    require(answer->status == 400 || answer->status == 413 || answer->status == 200,
            "a body is refused as bad or too large, or its work is tried");
    require(std::filesystem::is_empty(service.dir / "uploads"), "nothing is left in scratch");
    return 0;
}
