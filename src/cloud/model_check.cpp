/*
 * Tests a model server by using it the way the application would. The address is checked and the
 * group's key read first; then ServerCheck asks for the model list and, unless that already
 * settles the matter, sends one small chat or transcription. Whatever the server does is turned
 * into a ModelCheck with an outcome and a message, and the models listed so far travel with it.
 */
#include "cloud/model_check.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text_preview.hpp"
#include "base/try.hpp"
#include "error/taliro_error.hpp"
#include "platform/http_client.hpp"

namespace taliro::cloud {
namespace {

using nlohmann::json;

std::string without_trailing_slashes(std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
}

// The error message of an answer (OpenAI's `error.message`, or Ollama's plain `error` text), or
// the start of its body.
std::string answer_message(const std::string& body) {
    constexpr std::size_t kPreview = 200;
    if (auto message = json_error_message(body)) return *message;
    // With exceptions turned off, a body that is not JSON parses to a discarded value; is_object()
    // is false for it and the preview is used.
    const auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string())
        return parsed["error"].get<std::string>();
    return text_preview(body, kPreview);
}

// Reads the ids from a list shaped as {"data": [{"id": "..."}]}, in the server's order. Entries
// without a string id are skipped, and any other shape gives an empty list, which run() treats as
// no list at all.
std::vector<std::string> listed_models(const std::string& body) {
    std::vector<std::string> ids;
    const auto parsed = json::parse(body, nullptr, false);
    // The contains() test must come first: operator[] on a const json object needs the key to
    // exist.
    if (!parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_array()) return ids;
    for (const auto& entry : parsed["data"])
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
            ids.push_back(entry["id"].get<std::string>());
    return ids;
}

// A one-second WAV of silence, 16 kHz mono, the smallest honest transcription.
std::string silent_wav() {
    constexpr std::uint32_t kRate = 16000;
    // Two bytes for each 16-bit sample: 32000 bytes for the second.
    constexpr std::uint32_t kDataBytes = kRate * 2;
    std::string wav;
    // WAV numbers are little-endian, so the lowest byte goes first: 16000 (0x3E80) in four bytes
    // is 80 3E 00 00.
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    // The RIFF size counts what follows this field: 36 bytes of headers and 32000 of samples,
    // 32036 in a file of 32044.
    put(36 + kDataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(kRate, 4);
    // Bytes per second, then bytes per sample frame, then bits per sample; these must agree with
    // the rate and channel count above.
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(kDataBytes, 4);
    wav.append(kDataBytes, '\0');
    return wav;
}

// One test of one server. run() fills m_models, and the outcomes built after that carry it.
class ServerCheck {
  public:
    ServerCheck(const TestModelServerArgs& args, std::string key, std::chrono::milliseconds limit)
        : m_args(args),
          m_base(without_trailing_slashes(args.base_url)),
          m_key(std::move(key)),
          m_limit(limit) {}

    // An error Result means the test could not be carried out on this side, as when the client or
    // the temporary file fails; the server's own failures come back as a ModelCheck.
    Result<ModelCheck> run(const AppPaths& paths) {
        auto http = HttpClient::create(m_limit);
        if (!http) return fail(ErrorKind::InternalError, http.error());
        auto listed = http->send(request(HttpMethod::Get, "/models"));
        if (!listed) return no_answer("/models", listed.error());
        // A server without a model list may still serve; only a refused key ends the test here.
        if (listed->is_success()) m_models = listed_models(listed->text);
        if (listed->status == 401 || listed->status == 403) return refused_key();
        const std::string model = m_args.model.value_or("");
        // A model can be ruled out only against a list. When no model is named or nothing was
        // listed, the work request below decides.
        if (!model.empty() && !m_models.empty() &&
            std::find(m_models.begin(), m_models.end(), model) == m_models.end())
            return unknown_model(model);

        if (m_args.group == ModelGroup::Summaries) {
            HttpRequest chat = request(HttpMethod::Post, "/chat/completions");
            json body = {
                {"messages", {{{"role", "user"}, {"content", "Answer with one word: OK"}}}},
                {"max_tokens", 5}};
            // Left out rather than sent empty, so that the server picks its own model.
            if (!model.empty()) body["model"] = model;
            chat.body = JsonBody{body.dump()};
            return judge("/chat/completions", http->send(chat), model);
        }
        TALIRO_TRY(const auto dir, temp_dir(paths));
        const auto file = dir / "model-check-silence.wav";
        {
            // The inner block closes the stream, so the samples are flushed to disk before the
            // request is sent.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << silent_wav();
            if (!out) return fail(ErrorKind::FileWriteError, "cannot write " + file.string());
        }
        HttpRequest transcription = request(HttpMethod::Post, "/audio/transcriptions");
        FormBody form{{FilePart{"file", file, "silence.wav", "audio/wav"},
                       TextPart{"response_format", "json"}}};
        if (!model.empty()) form.parts.push_back(TextPart{"model", model});
        transcription.body = std::move(form);
        auto answer = http->send(transcription);
        // The form was given the file's path, so the file stays until send() returns. A failed
        // removal neither throws nor changes the result.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return judge("/audio/transcriptions", answer, model);
    }

  private:
    static Result<std::filesystem::path> temp_dir(const AppPaths& paths) {
        auto dir = paths.temp_dir();
        if (!dir) return fail(ErrorKind::DirectoryError, dir.error());
        return *dir;
    }

    HttpRequest request(HttpMethod method, std::string_view path) const {
        HttpRequest out{.method = method, .url = m_base + std::string(path)};
        // Without a stored key no bearer token is set, which suits local servers that ask for
        // none.
        if (!m_key.empty()) out.bearer_token = m_key;
        return out;
    }

    ModelCheck answer(ModelCheckOutcome outcome, std::string message) const {
        return ModelCheck{outcome, std::move(message), m_models};
    }

    ModelCheck no_answer(std::string_view path, const HttpFailure& failure) const {
        // The failure is told apart by its text alone: without "timed out" in it, a slow server
        // would be reported as unreachable. The limit is shown in whole seconds, so 1500 ms reads
        // as 1.
        if (failure.text.find("timed out") != std::string::npos)
            return answer(ModelCheckOutcome::TooSlow,
                          fmt::format("Too slow: {}{} did not answer within {} seconds.", m_base,
                                      path, m_limit.count() / 1000));
        return answer(ModelCheckOutcome::Unreachable,
                      fmt::format("Not reachable: {}{} ({}).", m_base, path, failure.text));
    }

    ModelCheck refused_key() const {
        // The outcome is the same with or without a stored key; just the message tells a missing
        // key from a refused one.
        return answer(ModelCheckOutcome::KeyRefused,
                      m_key.empty() ? fmt::format("{} needs an API key.", m_base)
                                    : fmt::format("{} refused the API key.", m_base));
    }

    ModelCheck unknown_model(const std::string& model) const {
        return answer(ModelCheckOutcome::UnknownModel,
                      fmt::format("{} does not know the model \"{}\".", m_base, model));
    }

    ModelCheck judge(std::string_view path, const tl::expected<HttpResponse, HttpFailure>& sent,
                     const std::string& model) const {
        if (!sent) return no_answer(path, sent.error());
        // The status is enough and the body is not read, since a transcript of silence may well be
        // empty.
        if (sent->is_success())
            return answer(ModelCheckOutcome::Working,
                          fmt::format("Reached and working: {} answered.",
                                      model.empty() ? m_base : "\"" + model + "\""));
        if (sent->status == 401 || sent->status == 403) return refused_key();
        if (sent->status == 404) return unknown_model(model);
        return answer(ModelCheckOutcome::Failed,
                      fmt::format("{}{} answered with status {}: {}", m_base, path, sent->status,
                                  answer_message(sent->text)));
    }

    // Held by reference, so the arguments must outlive the check; test_model_server runs it within
    // a single expression.
    const TestModelServerArgs& m_args;
    std::string m_base;
    std::string m_key;
    std::chrono::milliseconds m_limit;
    std::vector<std::string> m_models;
};

}  // namespace

Result<ModelCheck> test_model_server(const TestModelServerArgs& args, AppContext& context) {
    // Comes before the key is read, so a refused address never gets a request or a key.
    TALIRO_RETURN_IF_ERROR(check_model_server_address(wire_name(args.group), args.base_url));
    TALIRO_TRY(auto key, stored_model_key(*context.cloud.secrets, args.group));
    return ServerCheck(args, std::move(key), context.cloud.time_limits.model_test)
        .run(context.paths);
}

}  // namespace taliro::cloud
