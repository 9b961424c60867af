/*
 * Collects a chat answer that arrives as server-sent events. add feeds raw bytes to m_events and
 * reads the events it yields; close reads what is left at the end. Both go through read_event,
 * which updates the running reasoning, content, error and finished state and reports in Added what
 * this call brought.
 */
#include "modules/llm/chat_stream.hpp"

#include <nlohmann/json.hpp>

#include "modules/llm/openai_response.hpp"

namespace taliro::llm {
namespace {

using nlohmann::json;

std::string string_at(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

ChatStream::Added ChatStream::add(std::string_view bytes) {
    Added added;
    m_events.add(bytes);
    while (auto event = m_events.next()) read_event(*event, added);
    return added;
}

ChatStream::Added ChatStream::close() {
    Added added;
    read_event(m_events.rest(), added);
    return added;
}

void ChatStream::read_event(std::string_view event, Added& added) {
    while (!event.empty()) {
        // Either line-end character splits, so "\r\n" gives an extra empty line, which the "data:"
        // test skips.
        const auto end = event.find_first_of("\r\n");
        std::string_view line = event.substr(0, end);
        event = end == std::string_view::npos ? std::string_view() : event.substr(end + 1);
        if (!line.starts_with("data:")) continue;  // comments keep a quiet connection open
        line.remove_prefix(5);
        if (line.starts_with(' ')) line.remove_prefix(1);
        if (line == "[DONE]") {
            m_finished = true;
            continue;
        }
        // Without exceptions, malformed JSON gives a discarded value, which is no object and is
        // passed over.
        const auto chunk = json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!chunk.is_object()) continue;
        if (const auto error = chunk.find("error"); error != chunk.end()) {
            const std::string message = error->is_object() ? string_at(*error, "message") : "";
            // Falls back to the whole line when the error carries no message text, so m_error is
            // not left empty.
            m_error = message.empty() ? std::string(line) : message;
            continue;
        }
        const auto choices = chunk.find("choices");
        if (choices == chunk.end() || !choices->is_array() || choices->empty()) continue;
        const json& choice = choices->front();
        if (!choice.is_object()) continue;
        // A null finish_reason does not end the answer. Reading goes on after a string one, as the
        // same chunk may still carry text.
        if (const auto reason = choice.find("finish_reason");
            reason != choice.end() && reason->is_string())
            m_finished = true;
        const auto delta = choice.find("delta");
        if (delta == choice.end() || !delta->is_object()) continue;
        const std::string reasoning = string_at(*delta, "reasoning_content");
        const std::string content = string_at(*delta, "content");
        m_reasoning += reasoning;
        m_content += content;
        added.content += content;
        // Reasoning counts here although added.content leaves it out, so a caller can see progress
        // before any content arrives.
        added.any_text = added.any_text || !reasoning.empty() || !content.empty();
    }
}

std::string ChatStream::text() const {
    return report_text(m_reasoning, m_content);
}

}  // namespace taliro::llm
