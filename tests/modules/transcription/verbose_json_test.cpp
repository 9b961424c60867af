/*
 * Feeds literal JSON answers to parse_verbose_json and compares the Transcript or the error that
 * comes back. Accepted bodies are held against a table of text and segments, refused ones against
 * an error kind and the start of its message. A last test sends a parsed transcript through
 * to_value and to_json_text. The cases fix where segments come from: a non-empty segments array
 * first, then words grouped by speaker_id, otherwise the text stands alone.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "modules/transcription/verbose_json.hpp"

namespace taliro {
namespace {

using Segments = std::vector<TranscriptSegment>;

// The top-level text keeps its spaces, while the text of a segment or word is trimmed. A segment
// time that is no number, such as "3" or null, becomes 0, and segment text that is missing or no
// string becomes empty. A numeric speaker_id is passed over for speaker (3 gives "Bob"), but a
// blank one still wins and leaves the segment without a speaker, so "Carol" is not used. A speaker
// that is not blank stays untrimmed, as " Dave " shows.
TEST(VerboseJsonTest, ReadsTextAndSegments) {
    const struct {
        std::string what;
        std::string body;
        // Segment initialisers run start, end, speaker, text; {} in the third place means no
        // speaker.
        Transcript expected;
    } cases[] = {
        {"text only", R"({"text":" Hallo daar. "})", {" Hallo daar. ", {}}},
        {"times as integers, floats or missing",
         R"({"text":"t","segments":[{"start":1,"end":2.5,"text":" a "},{"text":"b"},
             {"start":"3","end":null,"text":"c"}]})",
         {"t", Segments{{1.0, 2.5, {}, "a"}, {0, 0, {}, "b"}, {0, 0, {}, "c"}}}},
        {"no segment is dropped, not even an empty one",
         R"({"text":"t","segments":[{"start":0,"end":1,"text":"  "},{"start":1,"end":2},
             {"start":2,"end":3,"text":7}]})",
         {"t", Segments{{0, 1, {}, ""}, {1, 2, {}, ""}, {2, 3, {}, ""}}}},
        {"speaker_id before speaker",
         R"({"text":"t","segments":[
             {"start":0,"end":1,"speaker_id":"s1","speaker":"Alice","text":"a"},
             {"start":1,"end":2,"speaker_id":3,"speaker":"Bob","text":"b"},
             {"start":2,"end":3,"speaker_id":"  ","speaker":"Carol","text":"c"},
             {"start":3,"end":4,"speaker":" Dave ","text":"d"},
             {"start":4,"end":5,"speaker":" ","text":"e"},
             {"start":5,"end":6,"speaker":null,"text":"f"}]})",
         {"t", Segments{{0, 1, "s1", "a"},
                        {1, 2, "Bob", "b"},
                        {2, 3, {}, "c"},
                        {3, 4, " Dave ", "d"},
                        {4, 5, {}, "e"},
                        {5, 6, {}, "f"}}}},
        {"words grouped by speaker",
         R"({"text":"A B C D","words":[
             {"word":"A","start":0,"end":1,"speaker_id":"s1"},
             {"word":" B ","start":1,"end":2,"speaker_id":"s1"},
             {"word":"C","start":2,"end":3,"speaker_id":"s2"},
             {"word":"D","start":3,"end":4,"speaker_id":"s1"}]})",
         {"A B C D", Segments{{0, 2, "s1", "A B"}, {2, 3, "s2", "C"}, {3, 4, "s1", "D"}}}},
        {"empty words are skipped and do not split a run",
         R"({"text":"A B","words":[
             {"word":"A","start":0,"end":1,"speaker_id":"s1"},
             {"word":"  ","start":1,"end":1.5,"speaker_id":"s2"},
             {"start":1.5,"end":1.7,"speaker_id":"s2"},
             {"word":"B","start":1.5,"end":2,"speaker_id":"s1"}]})",
         {"A B", Segments{{0, 2, "s1", "A B"}}}},
        {"unlabelled words beside labelled ones form their own runs",
         R"({"text":"x y z","words":[
             {"word":"x","start":0,"end":1},
             {"word":"y","start":1,"end":2,"speaker_id":" "},
             {"word":"z","start":2,"end":3,"speaker_id":"s1"}]})",
         {"x y z", Segments{{0, 2, {}, "x y"}, {2, 3, "s1", "z"}}}},
        {"words without any speaker_id give the text alone",
         R"({"text":"x y","words":[{"word":"x","start":0,"end":1,"speaker":"s1"},
             {"word":"y","start":1,"end":2,"speaker_id":4}]})",
         {"x y", {}}},
        {"segments win over words",
         R"({"text":"t","segments":[{"start":0,"end":1,"text":"seg"}],
             "words":[{"word":"w","start":0,"end":1,"speaker_id":"s1"}]})",
         {"t", Segments{{0, 1, {}, "seg"}}}},
        {"segments that are no array leave the words to be grouped",
         R"({"text":"t","segments":{"0":{}},
             "words":[{"word":"w","start":0,"end":1,"speaker_id":"s1"}]})",
         {"t", Segments{{0, 1, "s1", "w"}}}},
        {"an empty segment list leaves the words to be grouped",
         R"({"text":"t","segments":[],
             "words":[{"word":"w","start":0.5,"end":1,"speaker_id":"s1"}]})",
         {"t", Segments{{0.5, 1, "s1", "w"}}}},
        {"words that are no array", R"({"text":"t","words":"w"})", {"t", {}}},
    };
    // In the word cases a run takes its start from its first word and its end from its last: "A"
    // at 0 to 1 and " B " at 1 to 2, both "s1", give {0, 2, "s1", "A B"}. Only neighbours are
    // joined, so "s1" coming back after "s2" opens a new segment. Grouping needs at least one
    // usable speaker_id among the words; a speaker key or a numeric id does not count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto transcript = parse_verbose_json(c.body);
        // A failed ASSERT leaves the whole test, so the dereference below never meets an error;
        // the EXPECT after it lets the remaining cases run.
        ASSERT_TRUE(transcript) << transcript.error().display();
        EXPECT_EQ(*transcript, c.expected);
    }
}

// JSON that parses but offers no text is a TranscriptionError, whether the key is missing, null,
// or the top level is an array that merely holds the string "text". Input that is not JSON, the
// empty body included, is a ParseError.
TEST(VerboseJsonTest, RefusesAnswersWithoutText) {
    const struct {
        std::string body;
        ErrorKind kind;
        // Only the start is compared, which leaves the parser's own wording after it free to
        // differ.
        std::string message_start;
    } cases[] = {
        {R"({"segments":[]})", ErrorKind::TranscriptionError,
         "Transcription response did not contain 'text' field."},
        {R"({"text":null})", ErrorKind::TranscriptionError,
         "Transcription response did not contain 'text' field."},
        {R"(["text"])", ErrorKind::TranscriptionError,
         "Transcription response did not contain 'text' field."},
        {"<html>busy</html>", ErrorKind::ParseError, "Failed to parse JSON: parse error at line 1"},
        {"", ErrorKind::ParseError, "Failed to parse JSON: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto transcript = parse_verbose_json(c.body);
        ASSERT_FALSE(transcript);
        EXPECT_EQ(transcript.error().kind(), c.kind);
        EXPECT_TRUE(std::string(transcript.error().text()).starts_with(c.message_start))
            << transcript.error().text();
    }
}

// The comparison is on the written string, so key order counts. Times are written as floating
// point: the integer 1 in the input comes back as 1.0. A segment without a speaker keeps the key
// with null instead of dropping it.
TEST(VerboseJsonTest, TranscriptJsonKeepsTheRecordOrderAndWritesNoSpeakerAsNull) {
    const auto transcript = parse_verbose_json(
        R"({"text":"t","segments":[{"start":1,"end":2.5,"text":"a"},
            {"start":2.5,"end":3,"speaker":"s1","text":"b"}]})");
    ASSERT_TRUE(transcript);
    EXPECT_EQ(to_json_text(to_value(*transcript)),
              R"({"text":"t","segments":[{"start":1.0,"end":2.5,"speaker":null,"text":"a"},)"
              R"({"start":2.5,"end":3.0,"speaker":"s1","text":"b"}]})");
}

}  // namespace
}  // namespace taliro
