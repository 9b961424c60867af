/*
 * Stands in for the system's dialogs by answering from a queue of JSON values loaded from a
 * script. The three dialog calls describe their request as JSON and pass it to answer() with a
 * test of which values suit that dialog. answer() logs the request, takes the next value and calls
 * the callback before returning, so no main loop is needed. Answers are matched to dialogs by
 * order alone.
 */
#include <deque>
#include <fstream>

#include <fmt/format.h>

#include "app/window/dialogs.hpp"
#include "app/window/save_choice.hpp"
#include "base/wire.hpp"
#include "platform/file_io.hpp"

namespace taliro::window {
namespace {

using Json = nlohmann::json;

Json filters_json(const std::vector<FileFilter>& filters) {
    Json out = Json::array();
    for (const FileFilter& filter : filters)
        out.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    return out;
}

Json to_save_answer(const std::optional<SaveChoice>& choice) {
    return choice ? Json(to_wire(*choice)) : Json(nullptr);
}

// Answers dialogs from a prepared list so that tests can drive flows that open them.
class ScriptedDialogs final : public DialogService {
  public:
    ScriptedDialogs(std::deque<Json> answers, std::string log_path)
        : m_answers(std::move(answers)), m_log_path(std::move(log_path)) {}

    void open_file(GtkWindow*, const OpenFileRequest& request, Done done) override {
        answer(
            {{"dialog", "open"},
             {"title", request.title},
             {"filters", filters_json(request.filters)},
             {"multiple", request.multiple}},
            [&](const Json& a) {
                return a.is_null() || a.is_string() || (request.multiple && a.is_array());
            },
            std::move(done));
    }

    void save_file(GtkWindow*, const SaveFileRequest& request, Done done) override {
        answer(
            {{"dialog", "save"},
             {"title", request.title},
             {"defaultPath", request.default_path},
             {"filters", filters_json(request.filters)}},
            [](const Json& a) { return read_save_choice(a).has_value(); },
            [done = std::move(done)](Answer answer) {
                // Answered in the one form the system's dialog gives.
                if (answer) answer = to_save_answer(*read_save_choice(*answer));
                done(std::move(answer));
            });
    }

    void ask(GtkWindow*, const AskRequest& request, Done done) override {
        answer(
            {{"dialog", "ask"},
             {"title", request.title},
             {"message", request.message},
             {"severity", wire_name(request.severity)}},
            [](const Json& a) { return a.is_boolean(); }, std::move(done));
    }

  private:
    // With the script [true, null], a question is answered yes and an open dialog after it is
    // cancelled.
    template <typename Fits>
    void answer(const Json& request, Fits fits, Done done) {
        // Logged before anything can fail, so a request without a fitting answer is on record too.
        // The temporary stream closes at the end of the statement, which puts the line in the file
        // before the callback runs.
        std::ofstream(m_log_path, std::ios::app) << request.dump() << '\n';
        if (m_answers.empty()) {
            done(tl::unexpected(
                fmt::format("The dialog script has no answer left for {}", request.dump())));
            return;
        }
        Json next = std::move(m_answers.front());
        // Removed before the callback, which may open the next dialog from within and must then
        // get the next answer. An answer that does not fit is used up as well.
        m_answers.pop_front();
        if (!fits(next)) {
            done(tl::unexpected(fmt::format("The dialog script's answer {} does not fit {}",
                                            next.dump(), request.dump())));
            return;
        }
        done(std::move(next));
    }

    std::deque<Json> m_answers;
    std::string m_log_path;
};

}  // namespace

tl::expected<std::unique_ptr<DialogService>, std::string> make_scripted_dialogs(
    const std::string& script_path) {
    auto text = read_text_file(script_path);
    if (!text)
        return tl::unexpected(fmt::format("cannot read the dialog script {}: {}", script_path,
                                          text.error().message()));
    // With exceptions off, malformed text yields a discarded value, which is not an array and so
    // meets the same error below. An empty array is accepted, and the first dialog then fails.
    const Json script = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!script.is_array())
        return tl::unexpected(
            fmt::format("the dialog script {} is not a JSON array of answers", script_path));
    return std::make_unique<ScriptedDialogs>(std::deque<Json>(script.begin(), script.end()),
                                             script_path + ".log");
}

}  // namespace taliro::window
