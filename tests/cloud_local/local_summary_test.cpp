/*
 * Runs local_summary and parse_chat_request on fixed text and compares the results exactly, with
 * no service started. Three of the summary cases share one transcript, so the wording of their
 * prompts alone decides whether a checklist, bullets or a paragraph comes back. The request cases
 * check that differently shaped JSON bodies each end up as a single user prompt.
 */
#include <gtest/gtest.h>

#include "cloud_local/chat.hpp"
#include "cloud_local/local_summary.hpp"

namespace taliro::cloud_local {
namespace {

// The expected bodies below repeat these sentences word for word, so a change here must be made
// there too.
const std::string kTranscript =
    "Welcome everyone to the meeting.\n"
    "The school budget for next year is our main topic.\n"
    "The budget must include the new library and the school garden.\n"
    "Anna will send the budget draft to the board by Friday.\n"
    "It was raining outside.\n"
    "We agreed that Tom should check the library costs before Monday.\n";

std::string body_lines(const std::string& summary) {
    // The body starts after the first blank line; the 2 steps over its two newlines.
    return summary.substr(summary.find("\n\n") + 2);
}

TEST(LocalSummaryTest, IsLabelledAndShapedByWhatTheStyleAsks) {
    struct Case {
        std::string name;
        std::string system_prompt;
        std::string user_prompt;
        std::string expected_body;
    };
    // The checklist keeps the lines with "must", "will" and "should"; a count of 2 keeps the
    // second and third lines. A transcript of blanks alone counts as empty, and a checklist with
    // no matches becomes a sentence instead of an empty list.
    const std::vector<Case> cases = {
        {"action points as a checklist",
         "You extract action points from a transcript. Output ONLY a checklist.",
         "List all action points.\n\nTranscription:\n" + kTranscript,
         "- [ ] The budget must include the new library and the school garden.\n"
         "- [ ] Anna will send the budget draft to the board by Friday.\n"
         "- [ ] We agreed that Tom should check the library costs before Monday."},
        {"bullet points with a count", "Use short bullet points.",
         "Summarise in 2 bullet points.\n\nTranscription:\n" + kTranscript,
         "- The school budget for next year is our main topic.\n"
         "- The budget must include the new library and the school garden."},
        {"a paragraph in transcript order", "Write a summary.",
         "Summarise in 2 sentences.\n\nTranscription:\n" + kTranscript,
         "The school budget for next year is our main topic. The budget must include the new "
         "library and the school garden."},
        {"an empty transcript", "Write a summary.", "Summarise.\n\nTranscription:\n  \n",
         "The transcript is empty, so there is nothing to summarise."},
        {"no action points", "Output a checklist of action points.",
         "Transcription:\nIt was raining outside.",
         "No action points were found in the transcript."},
    };
    for (const auto& c : cases) {
        const std::string summary = local_summary(c.system_prompt, c.user_prompt);
        EXPECT_TRUE(summary.starts_with(std::string(kLocalSummaryLabel) + "\n")) << c.name;
        EXPECT_EQ(body_lines(summary), c.expected_body) << c.name;
    }
}

TEST(ChatRequestTest, AcceptsTheThreeRequestShapes) {
    // In the third shape the strings nested in the variables are gathered in order and joined by a
    // blank line, T1 before T2, and the user message "." does not appear in the prompt.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {R"({"model":"m","max_tokens":10,"temperature":0.4,"messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}]})",
         "U"},
        {R"({"model":"pm","prompt_id":"p","prompt_variables":{"transcription":"T"},"max_tokens":10})",
         "T"},
        {R"({"model":"p","prompt_variables":{"a":["T1",{"b":"T2"}]},"messages":[{"role":"user","content":"."}],"max_tokens":10})",
         "T1\n\nT2"},
    };
    for (const auto& [body, user_prompt] : accepted) {
        auto request = parse_chat_request(body);
        ASSERT_TRUE(request) << body << ": " << request.error();
        EXPECT_EQ(request->user_prompt, user_prompt);
    }
    EXPECT_EQ(parse_chat_request(accepted[0].first)->system_prompt, "S");
    // With empty variables and no messages the request is refused.
    EXPECT_FALSE(parse_chat_request(R"({"model":"p","prompt_variables":{}})"));
}

}  // namespace
}  // namespace taliro::cloud_local
