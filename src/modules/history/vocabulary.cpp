/*
 * Wraps another FTS5 tokenizer so that the words of indexed texts are collected as they pass
 * through. register_on gives SQLite the create, remove and tokenize calls; create opens the
 * wrapped tokenizer, and tokenize relays its tokens to FTS5 while note records those not seen
 * before. The vocabulary is shared by the tokenizer instances of one connection, and query_tokens
 * uses the latest of them to split query text the same way.
 */
#include "modules/history/vocabulary.hpp"

#include <memory>
#include <utility>

namespace taliro {

// One instance of the wrapping tokenizer: the wrapped tokenizer's, and the vocabulary to tell.
struct Vocabulary::Noting {
    fts5_tokenizer wrapped{};
    Fts5Tokenizer* instance = nullptr;
    Vocabulary* vocabulary = nullptr;
};

namespace {

fts5_api* fts5_api_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

// What a tokenizing call hands on: where the tokens go and the vocabulary that notes them.
struct TokenRelay {
    void* context;
    int (*token)(void*, int, const char*, int, int, int);
    Vocabulary* vocabulary;
};

}  // namespace

// On success SQLite owns the vocabulary and deletes it through the callback given to
// xCreateTokenizer; the returned pointer is only borrowed and must not be deleted by the caller.
tl::expected<Vocabulary*, std::string> Vocabulary::register_on(sqlite3* db) {
    fts5_api* api = fts5_api_of(db);
    if (api == nullptr) return tl::unexpected(std::string("Full-text search is not available"));
    auto* vocabulary = new Vocabulary();
    struct Calls {
        static int create(void* context, const char** arguments, int count, Fts5Tokenizer** out) {
            if (count < 1) return SQLITE_ERROR;
            auto* self = static_cast<Vocabulary*>(context);
            auto noting = std::make_unique<Noting>();
            noting->vocabulary = self;
            void* wrapped_context = nullptr;
            fts5_api* api = self->m_api;
            // The first argument names the wrapped tokenizer and the rest are its own: "unicode61
            // remove_diacritics 2" finds unicode61 and passes it two arguments. On failure the
            // unique_ptr frees the half-made instance.
            int status = api->xFindTokenizer(api, arguments[0], &wrapped_context, &noting->wrapped);
            if (status == SQLITE_OK)
                status = noting->wrapped.xCreate(wrapped_context, arguments + 1, count - 1,
                                                 &noting->instance);
            if (status != SQLITE_OK) return status;
            self->m_tokenizer = noting.get();
            *out = reinterpret_cast<Fts5Tokenizer*>(noting.release());
            return SQLITE_OK;
        }
        static void remove(Fts5Tokenizer* tokenizer) {
            auto* noting = reinterpret_cast<Noting*>(tokenizer);
            // A newer instance may have taken this place already, and removing an older one must
            // not clear it.
            if (noting->vocabulary->m_tokenizer == noting)
                noting->vocabulary->m_tokenizer = nullptr;
            noting->wrapped.xDelete(noting->instance);
            delete noting;
        }
        static int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text,
                            int length, int (*token)(void*, int, const char*, int, int, int)) {
            auto* noting = reinterpret_cast<Noting*>(tokenizer);
            // Only document text is noted. Words of queries, and of text tokenized again for an
            // excerpt, go straight through, so a search adds nothing to the vocabulary.
            if ((flags & FTS5_TOKENIZE_DOCUMENT) == 0)
                return noting->wrapped.xTokenize(noting->instance, context, flags, text, length,
                                                 token);
            TokenRelay relay{context, token, noting->vocabulary};
            return noting->wrapped.xTokenize(
                noting->instance, &relay, flags, text, length,
                [](void* relayed, int token_flags, const char* word, int size, int start, int end) {
                    auto* to = static_cast<TokenRelay*>(relayed);
                    to->vocabulary->note(std::string_view(word, static_cast<std::size_t>(size)));
                    // The receiver's status goes back to the wrapped tokenizer, so that an error
                    // or an early stop ends the tokenizing.
                    return to->token(to->context, token_flags, word, size, start, end);
                });
        }
    };
    vocabulary->m_api = api;
    fts5_tokenizer calls{Calls::create, Calls::remove, Calls::tokenize};
    if (api->xCreateTokenizer(api, kTokenizer, vocabulary, &calls, [](void* context) {
            delete static_cast<Vocabulary*>(context);
        }) != SQLITE_OK) {
        delete vocabulary;
        return tl::unexpected(std::string("The history index's tokenizer could not be registered"));
    }
    return vocabulary;
}

// m_noted remembers words across calls of take_new_words, while m_new holds only those not yet
// taken. After "cat dog cat" m_new is cat, dog; once these are taken, "dog bird" adds only bird.
void Vocabulary::note(std::string_view word) {
    if (m_noted.find(word) != m_noted.end()) return;
    m_noted.emplace(word);
    m_new.emplace_back(word);
}

std::vector<std::string> Vocabulary::take_new_words() {
    return std::exchange(m_new, {});
}

// Words whose storing was rolled back would otherwise count as known and never be reported again.
// Words stored earlier are forgotten too, so the receiver must accept repeats.
void Vocabulary::forget_noted() {
    m_noted.clear();
    m_new.clear();
}

// Calls the wrapped tokenizer directly, so nothing is noted. Text without words gives an empty
// list, while nullopt means that there is no tokenizer or that it failed.
std::optional<std::vector<std::string>> Vocabulary::query_tokens(std::string_view text) const {
    if (m_tokenizer == nullptr) return std::nullopt;
    std::vector<std::string> tokens;
    const int status = m_tokenizer->wrapped.xTokenize(
        m_tokenizer->instance, &tokens, FTS5_TOKENIZE_QUERY, text.data(),
        static_cast<int>(text.size()), [](void* into, int, const char* word, int size, int, int) {
            static_cast<std::vector<std::string>*>(into)->emplace_back(
                word, static_cast<std::size_t>(size));
            return SQLITE_OK;
        });
    if (status != SQLITE_OK) return std::nullopt;
    return tokens;
}

}  // namespace taliro
