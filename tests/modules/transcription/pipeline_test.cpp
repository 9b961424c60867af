#include <gtest/gtest.h>

#include "modules/transcription/pipeline.hpp"
#include "support/error_printer.hpp"

namespace taliro {
namespace {

using Segments = std::vector<TranscriptSegment>;

TEST(MergeTranscriptsTest, PutsChunksOnOneTimeLine) {
    const struct {
        std::string what;
        std::vector<Transcript> chunks;
        Transcript merged;
    } cases[] = {
        {"offset is the previous chunk's largest end",
         {{"a", Segments{{0, 12.0, "s1", "x"}, {12.0, 590.2, {}, "y"}}},
          {"b", Segments{{0, 4.0, "s2", "z"}}}},
         {"a\n\nb",
          Segments{{0, 12.0, "s1", "x"}, {12.0, 590.2, {}, "y"}, {590.2, 594.2, "s2", "z"}}}},
        {"a chunk without segments adds nothing",
         {{"a", {}}, {"b", Segments{{0, 4.0, {}, "z"}}}},
         {"a\n\nb", Segments{{0, 4.0, {}, "z"}}}},
        {"offsets add up over chunks; the largest end counts, not the last",
         {{"", Segments{{0, 5, {}, "p"}, {1, 3, {}, "q"}}},
          {"", Segments{{0, 2, {}, "r"}}},
          {"c", Segments{{1, 2, {}, "s"}}}},
         {"\n\n\n\nc",
          Segments{{0, 5, {}, "p"}, {1, 3, {}, "q"}, {5, 7, {}, "r"}, {8, 9, {}, "s"}}}},
        {"negative ends never move the time line back",
         {{"a", Segments{{-3, -1, {}, "p"}}}, {"b", Segments{{0, 1, {}, "q"}}}},
         {"a\n\nb", Segments{{-3, -1, {}, "p"}, {0, 1, {}, "q"}}}},
        {"one chunk stays as it is",
         {{" a ", Segments{{1, 2, {}, "p"}}}},
         {" a ", Segments{{1, 2, {}, "p"}}}},
        {"no chunks", {}, {"", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merge_transcripts(c.chunks), c.merged);
    }
}

TEST(GetTranscriberTest, KnowsTaliroCloudInAnyCaseAndNeedsAnEndpoint) {
    const std::string endpoint_message =
        "Taliro Cloud requires an endpoint URL. Set it in Settings \u2192 API Keys.";
    const struct {
        TranscriberSettings settings;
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
