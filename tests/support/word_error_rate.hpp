#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace taliro::testing {

// The words of a text in lower case, without punctuation.
std::vector<std::string> words_of(std::string_view text);

// Word error rate: the word-level edit distance over the number of reference words.
double word_error_rate(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis);

// Real read English speech with known words, shipped by Debian's pocketsphinx-testdata.
struct SpeechRecordings {
    std::vector<std::string> files;  // in the order of their transcription
    std::vector<std::string> words;  // every recording's reference words, in that order
    double seconds = 0;              // their total length
};
// Empty when the package is not installed.
SpeechRecordings debian_speech_recordings();

// Writes the recordings one after another, each followed by `pause` seconds of silence, as one
// mono file whose format follows its extension, `repeat` times over. The reference words repeat
// with them.
void join_recordings(const SpeechRecordings& recordings, double pause, int repeat,
                     const std::string& output);

}  // namespace taliro::testing
