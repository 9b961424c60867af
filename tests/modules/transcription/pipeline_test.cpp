/*
 * Covers two separate steps of the transcription pipeline: joining the transcripts of several
 * chunks into one, and picking a transcriber from the settings. Both run on plain values, without
 * audio or a network, as tables of input and expected result.
 */
#include <gtest/gtest.h>

#include "modules/transcription/pipeline.hpp"
#include "support/error_printer.hpp"

namespace taliro {
namespace {

using Segments = std::vector<TranscriptSegment>;

// Texts are joined with a blank line, even when they are empty, and are not trimmed. Each segment
// time gets its chunk's start added: 0 to 4.0 in a chunk that starts at 597.6 becomes 597.6 to
// 601.6. Times are not clamped, so -3 stays -3 and a segment may overlap the next chunk.
TEST(MergeTranscriptsTest, PutsEachChunkAtItsStartOnOneTimeLine) {
    const struct {
        std::string what;
        std::vector<Transcript> chunks;
        std::vector<double> starts;
        Transcript merged;
    } cases[] = {
        {"each chunk is shifted by its own start",
         {{"a", Segments{{0, 12.0, "s1", "x"}, {12.0, 590.2, {}, "y"}}},
          {"b", Segments{{0, 4.0, "s2", "z"}}}},
         {0, 597.6},
         {"a\n\nb",
          Segments{{0, 12.0, "s1", "x"}, {12.0, 590.2, {}, "y"}, {597.6, 601.6, "s2", "z"}}}},
        {"a chunk without segments still takes its place",
         {{"a", {}}, {"b", {}}, {"c", Segments{{1, 2, {}, "z"}}}},
         {0, 10, 20},
         {"a\n\nb\n\nc", Segments{{21, 22, {}, "z"}}}},
        {"times beyond a chunk's length are kept as the service gave them",
         {{"", Segments{{-3, -1, {}, "p"}, {0, 12, {}, "q"}}}, {"", Segments{{0, 1, {}, "r"}}}},
         {0, 10},
         {"\n\n", Segments{{-3, -1, {}, "p"}, {0, 12, {}, "q"}, {10, 11, {}, "r"}}}},
        {"one chunk stays as it is",
         {{" a ", Segments{{1, 2, {}, "p"}}}},
         {0},
         {" a ", Segments{{1, 2, {}, "p"}}}},
        {"no chunks", {}, {}, {"", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merge_transcripts(c.chunks, c.starts), c.merged);
    }
}

// The provider name is compared without regard to case but is not trimmed, so a leading space
// makes it unknown. An absent and an empty endpoint give the same configuration error.
TEST(GetTranscriberTest, KnowsTaliroCloudInAnyCaseAndNeedsAnEndpoint) {
    const std::string endpoint_message =
        "Taliro Cloud requires an endpoint URL. Set it in Settings \u2192 API Keys.";
    const struct {
        TranscriberSettings settings;
        // No value means that a transcriber is expected; otherwise the error must match in kind
        // and text.
        std::optional<TaliroError> error;
    } cases[] = {
        {{.provider = "taliro-cloud", .endpoint = "http://127.0.0.1:9/v1"}, std::nullopt},
        {{.provider = "Taliro-Cloud", .endpoint = "http://127.0.0.1:9/v1"}, std::nullopt},
        // Spaces pass here; the provider itself refuses them.
        {{.provider = "TALIRO-CLOUD", .endpoint = "   "}, std::nullopt},
        {{.provider = "OpenAI", .endpoint = "http://127.0.0.1:9/v1"},
         TaliroError(ErrorKind::UnknownProvider, "OpenAI")},
        {{.provider = " taliro-cloud", .endpoint = "x"},
         TaliroError(ErrorKind::UnknownProvider, " taliro-cloud")},
        {{.provider = "taliro-cloud"}, TaliroError(ErrorKind::ConfigError, endpoint_message)},
        {{.provider = "taliro-cloud", .endpoint = ""},
         TaliroError(ErrorKind::ConfigError, endpoint_message)},
        // The provider is checked first.
        {{.provider = "whisper"}, TaliroError(ErrorKind::UnknownProvider, "whisper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.provider);
        const auto transcriber = get_transcriber(c.settings);
        if (c.error) {
            ASSERT_FALSE(transcriber);
            EXPECT_EQ(transcriber.error(), *c.error);
        } else {
            ASSERT_TRUE(transcriber) << transcriber.error().display();
            EXPECT_NE(*transcriber, nullptr);
        }
    }
}

}  // namespace
}  // namespace taliro
