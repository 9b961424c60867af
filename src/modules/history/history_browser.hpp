#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "modules/history/history_index.hpp"

namespace taliro {

// The history as calls browse it, through one index kept open for the process's life. Where the
// process lives on, the first build of the index runs on a thread of its own, which may take
// seconds for a long history: meanwhile a list page comes from the entry files' names, which
// sort as the list does, and a search says how far the build has come. Calls take turns.
class HistoryBrowser {
  public:
    enum class FirstBuild {
        // The first call builds the index before it answers (one call per process).
        WithinTheCall,
        // The first call starts the build and answers at once.
        InTheBackground,
    };
    // Opens the index and says which history directory it serves.
    using OpenIndex = std::function<tl::expected<HistoryIndex, std::string>()>;

    // Not explicit, so that a context built member by member can leave it out.
    HistoryBrowser() : HistoryBrowser(FirstBuild::WithinTheCall) {}
    explicit HistoryBrowser(FirstBuild first_build);
    HistoryBrowser(const HistoryBrowser&) = delete;
    HistoryBrowser& operator=(const HistoryBrowser&) = delete;
    // Stops a build under way, which leaves the index as it was, and waits for its thread.
    ~HistoryBrowser();

    tl::expected<ListPage<SessionListing>, std::string> list(
        PageRange range, const std::filesystem::path& history_dir, const OpenIndex& open);
    // `typed` as HistoryIndex::search takes it.
    tl::expected<ListPage<SessionHit>, std::string> search(std::string_view typed, PageRange range,
                                                           const OpenIndex& open);

  private:
    // The index, once built; otherwise the progress of the build under way, started if need be.
    struct Reader {
        HistoryIndex* index = nullptr;
        std::optional<IndexProgress> progress;
    };
    tl::expected<Reader, std::string> reader(const OpenIndex& open);
    // Starts the build on a thread of its own, unless no thread can be had.
    void start_build(const OpenIndex& open);

    FirstBuild m_first_build;
    std::mutex m_turn;
    std::optional<HistoryIndex> m_index;
    // Set while a build runs on m_build.
    std::shared_ptr<BuildProgress> m_progress;
    std::thread m_build;
};

}  // namespace taliro
