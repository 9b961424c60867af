/*
 * Splits a recorded multipart/form-data body at the boundary its Content-Type names, giving the
 * header text and content of each part. A request of another type gives no parts, and a body that
 * breaks off gives those completed before the break.
 */
#include "support/multipart.hpp"

namespace taliro::testing {

std::vector<SentFormPart> form_parts(const RecordedRequest& request) {
    const std::string content_type = request.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    if (!content_type.starts_with(prefix)) return {};
    const std::string delimiter = "--" + content_type.substr(prefix.size());

    std::vector<SentFormPart> parts;
    const std::string& body = request.body;
    std::size_t at = body.find(delimiter);
    // `at` stands on a delimiter in each round; two dashes right behind it mark the closing one.
    while (at != std::string::npos && body.compare(at + delimiter.size(), 2, "--") != 0) {
        // Skips the delimiter and its CRLF: with boundary `b` at position 0, the headers start at
        // 5.
        const std::size_t head = at + delimiter.size() + 2;
        const std::size_t head_end = body.find("\r\n\r\n", head);
        if (head_end == std::string::npos) break;
        // The CRLF before a delimiter belongs to the delimiter, so it is left out of the content,
        // and the search resumes two characters further on.
        const std::size_t next = body.find("\r\n" + delimiter, head_end);
        if (next == std::string::npos) break;
        parts.emplace_back(body.substr(head, head_end - head),
                           body.substr(head_end + 4, next - head_end - 4));
        at = next + 2;
    }
    return parts;
}

}  // namespace taliro::testing
