/*
 * Measures how far a transcript is from the words really spoken, and supplies spoken recordings to
 * measure with. words_of brings both sides to the same form, lower-case words without punctuation,
 * and word_error_rate compares them by edit distance. The recordings come from a folder on the
 * machine with their reference words and total length, and join_recordings turns them into one
 * longer file through ffmpeg.
 */
#include "support/word_error_rate.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "support/audio.hpp"

namespace taliro::testing {
namespace {

const std::filesystem::path kRecordings = "/usr/share/pocketsphinx/test/data/librivox";

}  // namespace

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so it is stored like the others: "Don't stop!" gives
    // "don't" and "stop".
    for (const char c : std::string(text) + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

double word_error_rate(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis) {
    // One row of the edit-distance table is enough. After round i, row[j] is the least number of
    // changes between the first i reference words and the first j hypothesis words; before the
    // first round that is j insertions.
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j <= hypothesis.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t above = row[j];
            // row[j] still holds the previous round (a word left out), row[j - 1] already this one
            // (a word added), and `diagonal` the previous round's j - 1 (a match or a
            // replacement).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // "a b c" heard as "a x c d" has one replacement and one addition, so 2 / 3. Many added words
    // can push the rate above 1. The reference must not be empty, as its length is the divisor.
    return static_cast<double>(row[hypothesis.size()]) / static_cast<double>(reference.size());
}

SpeechRecordings debian_speech_recordings() {
    SpeechRecordings recordings;
    // One line per recording: "<s> words </s> (file id)".
    std::ifstream in(kRecordings / "transcription");
    static const std::regex kLine(R"(<s>(.*)</s>\s*\((.*)\))");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, kLine)) continue;
        const auto file = kRecordings / (match[2].str() + ".wav");
        recordings.files.push_back(file.string());
        for (auto& word : words_of(match[1].str())) recordings.words.push_back(word);
        // The pattern covers the whole ffmpeg output, line breaks included, so that only the
        // captured seconds remain: "Duration: 00:00:07.10" gives 7.1. Hours and minutes are not
        // counted, so this suits recordings shorter than a minute.
        recordings.seconds += std::stod(
            std::regex_replace(ffmpeg_stderr({"-i", file.string()}),
                               std::regex(R"([\s\S]*Duration: \d+:\d+:([\d.]+)[\s\S]*)"), "$1"));
    }
    return recordings;
}

void join_recordings(const SpeechRecordings& recordings, double pause, int repeat,
                     const std::string& output) {
    std::vector<std::string> args = {"-v", "error"};
    std::string filter;
    int count = 0;
    for (int round = 0; round < repeat; ++round)
        for (const auto& file : recordings.files) {
            args.insert(args.end(), {"-i", file});
            // Two inputs and a pause of 0.5 give
            // "[0:a]apad=pad_dur=0.500000[a0];[1:a]apad=pad_dur=0.500000[a1];[a0][a1]concat=n=2:v=0:a=1".
            // The last recording is padded too. Repeated files are added as new inputs, so `count`
            // keeps the labels unique.
            filter += "[" + std::to_string(count) + ":a]apad=pad_dur=" + std::to_string(pause) +
                      "[a" + std::to_string(count) + "];";
            ++count;
        }
    for (int i = 0; i < count; ++i) filter += "[a" + std::to_string(i) + "]";
    filter += "concat=n=" + std::to_string(count) + ":v=0:a=1";
    args.insert(args.end(), {"-filter_complex", filter, "-ac", "1", "-y", output});
    const std::string errors = ffmpeg_stderr(args);
    if (!std::filesystem::exists(output))
        throw std::runtime_error("cannot join the recordings: " + errors);
}

}  // namespace taliro::testing
