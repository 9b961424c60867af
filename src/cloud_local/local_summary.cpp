/*
 * Builds a summary from whole sentences of the transcript, with no model involved. The two prompts
 * are first split into lower-case instructions and a transcript; the instructions decide the
 * layout and the number of sentences, while the transcript is cut into sentences and scored by how
 * often their words recur. From there on a sentence is known by its index: scores run parallel to
 * the sentence vector, candidates are filtered from it, and the chosen indexes come back in
 * ascending order for printing. Nothing is kept between calls except constant tables.
 */
#include "cloud_local/local_summary.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace taliro::cloud_local {
namespace {

// Actions also narrows the candidates to sentences with a cue word and changes the default count;
// Bullets and Paragraph differ in layout alone.
enum class Shape { Paragraph, Bullets, Actions };

struct Request {
    std::string instructions;  // lower case
    std::string transcript;
};

// The text is printed as spoken, the words serve scoring and cue matching. sentences_of never
// yields one without words.
struct Sentence {
    std::string text;
    std::vector<std::string> words;  // lower case
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The last marker wins, so instructions may mention it themselves. It is looked for before
// lowering, so its case must match. With no marker the user prompt is all transcript, and only the
// system prompt can ask for a shape or a count.
Request split_request(std::string_view system_prompt, std::string_view user_prompt) {
    constexpr std::string_view kMarker = "Transcription:\n";
    const auto marker = user_prompt.rfind(kMarker);
    if (marker == std::string_view::npos) return {lower(system_prompt), std::string(user_prompt)};
    // The line break keeps the end of one prompt and the start of the other from joining into one
    // word.
    return {lower(std::string(system_prompt) + "\n" + std::string(user_prompt.substr(0, marker))),
            std::string(user_prompt.substr(marker + kMarker.size()))};
}

// Actions is tested first because "checklist" contains "list", and "a list of action points"
// should give checkboxes rather than plain bullets.
Shape shape_of(const std::string& instructions) {
    for (const char* cue : {"action point", "action item", "checklist", "to-do", "todo"})
        if (instructions.find(cue) != std::string::npos) return Shape::Actions;
    for (const char* cue : {"bullet", "list"})
        if (instructions.find(cue) != std::string::npos) return Shape::Bullets;
    return Shape::Paragraph;
}

struct AskedCount {
    std::size_t count = 0;
    bool in_words = false;
};

// The first "<digits><blanks><unit>" in the instructions, found by a plain scan: the text comes
// from the client, and a backtracking regular expression recurses once per repeated character.
std::optional<AskedCount> asked_count(std::string_view text) {
    // Compared as prefixes, so plurals match too: "bullet" covers "bullets" and "bullet points".
    static constexpr std::array<std::string_view, 6> kUnits = {"sentence", "bullet", "point",
                                                               "item",     "line",   "word"};
    const auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        const std::size_t digits = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        const std::string_view number = text.substr(digits, i - digits);
        std::size_t unit = i;
        while (unit < text.size() && is_blank(text[unit])) ++unit;
        // Digits with no blank behind them, as in "3rd" or at the end of the text, are no count.
        // The index already stands past them, so the loop still advances.
        if (unit == i) continue;
        // Only the first six digits are converted, which keeps std::stoul from throwing on a
        // number too large for it.
        for (const std::string_view name : kUnits)
            if (text.substr(unit).starts_with(name))
                return AskedCount{std::stoul(std::string(number.substr(0, 6))), name == "word"};
        // Resumes at the word after the blanks, which may itself be a number: in "2024 5 bullets"
        // the 2024 finds no unit, then 5 does.
        i = unit;
    }
    return std::nullopt;
}

// The number of sentences asked for: "3 sentences", "5 bullet points", "in 50 words" (about
// fifteen words a sentence), "short" or "brief"; otherwise every action point (at most 15), or a
// third of the transcript (at most 7).
std::size_t wanted_sentences(const std::string& instructions, Shape shape, std::size_t available) {
    // At least one sentence: 50 words give 50 / 15 = 3, but 10 words give 0, raised to 1. There is
    // no upper limit here; pick cuts the count to the candidates it has.
    if (const auto asked = asked_count(instructions))
        return std::max<std::size_t>(1, asked->in_words ? asked->count / 15 : asked->count);
    for (const char* cue : {"short", "brief", "concise"})
        if (instructions.find(cue) != std::string::npos) return 3;
    if (shape == Shape::Actions) return std::min<std::size_t>(available, 15);
    // Adding 2 rounds the third up: 4 sentences give 2, while 30 give 10, lowered to 7.
    return std::clamp<std::size_t>((available + 2) / 3, 1, 7);
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        // Bytes with the high bit set count as letters, so a UTF-8 letter is not split in the
        // middle. The apostrophe stays, or "let's" and "it's" could never match the word tables.
        if (std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) != 0 || c == '\'') {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Sentences end at a full stop, question or exclamation mark followed by a blank, or at a line
// end; the page writes one line per transcript segment.
std::vector<Sentence> sentences_of(std::string_view transcript) {
    std::vector<Sentence> out;
    std::string current;
    // Drops pieces without a word, such as a lone "...". The words are taken before the text is
    // moved away.
    const auto flush = [&] {
        std::string text = trim(current);
        current.clear();
        if (text.empty()) return;
        auto words = words_of(text);
        if (!words.empty()) out.push_back({std::move(text), std::move(words)});
    };
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        const char c = transcript[i];
        if (c == '\n') {
            flush();
            continue;
        }
        current.push_back(c);
        const bool ends = c == '.' || c == '?' || c == '!';
        // "3.5" stays whole, as no blank follows its point, and "Well... yes" breaks only after
        // the third one.
        if (ends && (i + 1 == transcript.size() || transcript[i + 1] == ' ')) flush();
    }
    // The last line may lack both a line end and a closing mark.
    flush();
    return out;
}

bool is_stop_word(const std::string& word) {
    static const std::set<std::string> kStopWords{
        "the",   "and",   "for",    "that",  "this",   "with",   "you",    "are",   "was",
        "were",  "have",  "has",    "had",   "not",    "but",    "what",   "all",   "can",
        "her",   "his",   "him",    "she",   "they",   "them",   "then",   "than",  "there",
        "their", "from",  "been",   "will",  "would",  "could",  "should", "about", "into",
        "out",   "our",   "your",   "its",   "it's",   "just",   "also",   "very",  "some",
        "any",   "how",   "who",    "which", "when",   "where",  "why",    "yes",   "okay",
        "yeah",  "like",  "well",   "one",   "two",    "person", "een",    "het",   "de",
        "dat",   "die",   "van",    "voor",  "met",    "niet",   "maar",   "ook",   "wel",
        "zijn",  "heeft", "hebben", "wordt", "worden", "naar",   "als",    "dan",   "nog",
        "bij",   "aan",   "om",     "op",    "te",     "er",     "je",     "ik",    "we",
        "wij"};
    // The length is in bytes.
    return word.size() < 3 || kStopWords.contains(word);
}

// Sentences rich in the transcript's recurring content words carry most of its matter.
std::vector<double> scores_of(const std::vector<Sentence>& sentences) {
    // Counts cover the whole transcript, so this pass must finish before any sentence is scored.
    std::map<std::string, int> frequency;
    for (const auto& sentence : sentences)
        for (const auto& word : sentence.words)
            if (!is_stop_word(word)) ++frequency[word];
    std::vector<double> scores;
    for (const auto& sentence : sentences) {
        double sum = 0;
        for (const auto& word : sentence.words)
            if (!is_stop_word(word)) sum += frequency[word];
        // Dividing by a root of the length tempers the advantage of long sentences, and the 4
        // stops very short ones from winning: a sum of 12 scores 12 / 3 = 4 over 5 words and 12 /
        // 4 = 3 over 12. Stop words count towards the length though not the sum.
        scores.push_back(sum / std::sqrt(static_cast<double>(sentence.words.size()) + 4));
    }
    return scores;
}

// One cue is enough, but it must be the whole word: "plan" matches, "planned" does not.
bool is_action(const Sentence& sentence) {
    static const std::set<std::string> kCues{
        "will",   "must", "should",   "need",     "needs",  "todo",    "deadline",
        "action", "send", "schedule", "plan",     "follow", "prepare", "deliver",
        "check",  "call", "email",    "agree",    "agreed", "decide",  "decided",
        "let's",  "i'll", "we'll",    "you'll",   "moet",   "moeten",  "gaat",
        "gaan",   "zal",  "zullen",   "afspraak", "actie",  "sturen",  "plannen"};
    return std::any_of(sentence.words.begin(), sentence.words.end(),
                       [](const std::string& word) { return kCues.contains(word); });
}

// The indexes of the `wanted` best-scoring candidates, in transcript order.
std::vector<std::size_t> pick(const std::vector<double>& scores,
                              const std::vector<std::size_t>& candidates, std::size_t wanted) {
    // With scores 1, 4, 2, 4 and two wanted, the ranking is 1, 3, 2, 0 and the result 1, 3. The
    // stable sort lets the earlier sentence win a tie.
    std::vector<std::size_t> ranked = candidates;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    // Without the minimum, a large request would grow the vector with zeros and repeat sentence 0.
    ranked.resize(std::min(wanted, ranked.size()));
    std::sort(ranked.begin(), ranked.end());
    return ranked;
}

}  // namespace

std::string local_summary(std::string_view system_prompt, std::string_view user_prompt) {
    const Request request = split_request(system_prompt, user_prompt);
    const auto sentences = sentences_of(request.transcript);
    // Put in front of every result, including the two messages for when there is nothing to show.
    std::string out = std::string(kLocalSummaryLabel) + "\n\n";
    if (sentences.empty())
        return out + "The transcript is empty, so there is nothing to summarise.";

    const Shape shape = shape_of(request.instructions);
    const auto scores = scores_of(sentences);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < sentences.size(); ++i)
        if (shape != Shape::Actions || is_action(sentences[i])) candidates.push_back(i);
    if (candidates.empty()) return out + "No action points were found in the transcript.";

    // The count is worked out from the candidates, not from all sentences: 4 action points among
    // 30 sentences give 4.
    const auto chosen =
        pick(scores, candidates, wanted_sentences(request.instructions, shape, candidates.size()));
    std::string body;
    for (const std::size_t i : chosen) {
        switch (shape) {
            case Shape::Actions:
                body += "- [ ] " + sentences[i].text + "\n";
                break;
            case Shape::Bullets:
                body += "- " + sentences[i].text + "\n";
                break;
            case Shape::Paragraph:
                body += (body.empty() ? "" : " ") + sentences[i].text;
                break;
        }
    }
    // Trimming removes the line break after the last list item.
    return out + trim(body);
}

}  // namespace taliro::cloud_local
