#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

namespace taliro {

// The words of the indexed texts as the full-text index holds them, noted as it tokenizes them,
// so that they can be kept beside the index: a search's last word, matched as the start of a
// longer word, is then looked up as the few whole words it begins, where the index's own prefix
// match would read every session holding any of them.
class Vocabulary {
  public:
    // The tokenizer the texts table names: "noted" followed by the tokenizer it wraps and that
    // one's arguments, e.g. "noted unicode61 remove_diacritics 2".
    static constexpr const char* kTokenizer = "noted";

    // Registers kTokenizer on `db`; the vocabulary lives as long as the connection.
    static tl::expected<Vocabulary*, std::string> register_on(sqlite3* db);

    // The words of the texts added since the last call that this connection had not noted before.
    std::vector<std::string> take_new_words();
    // Forgets which words were noted, when the writes that brought them were rolled back.
    void forget_noted();
    // `text` split and folded as the index's tokenizer does it for a query; nothing before the
    // texts table has been opened on this connection.
    std::optional<std::vector<std::string>> query_tokens(std::string_view text) const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Noting;

    void note(std::string_view word);

    std::unordered_set<std::string, Hash, std::equal_to<>> m_noted;
    std::vector<std::string> m_new;
    fts5_api* m_api = nullptr;
    // The tokenizer that the texts table opened, which queries are split with.
    Noting* m_tokenizer = nullptr;
};

}  // namespace taliro
