#include "modules/history/history_browser.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/try.hpp"
#include "modules/history/history_entry.hpp"
#include "modules/history/search_text.hpp"

namespace taliro {
namespace {

namespace fs = std::filesystem;

// The names of the entry files, without ".json", as the index takes them; none when the
// directory is absent or cannot be listed.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code not_regular;
        if (path.extension() == ".json" && it->is_regular_file(not_regular))
            names.push_back(path.stem().string());
    }
    return names;
}

// A page of the list read from the files whose names sort at its place, newest first. Their
// names are their ids as saved, so only files renamed by hand or unreadable ones stand out of
// place or are left out until the index is built.
ListPage<SessionListing> page_from_file_names(const fs::path& dir, PageRange range) {
    auto names = entry_names(dir);
    ListPage<SessionListing> page;
    page.total = names.size();
    const std::size_t first = std::min(range.offset, names.size());
    const std::size_t end = std::min(names.size(), first + range.limit);
    std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(end), names.end(),
                      std::greater<>());
    for (std::size_t i = first; i < end; ++i) {
        const auto entry = read_history_entry_file(dir / (names[i] + ".json"));
        if (!entry) continue;
        page.items.push_back({.file = names[i],
                              .id = entry->id,
                              .created_at = entry->created_at,
                              .origin = entry->origin,
                              .style_name = entry->style_name,
                              .preview = report_preview(entry->report)});
    }
    return page;
}

IndexProgress progress_of(const BuildProgress& progress) {
    return {.indexed = progress.read, .total = progress.to_read};
}

}  // namespace

HistoryBrowser::HistoryBrowser(FirstBuild first_build) : m_first_build(first_build) {}

HistoryBrowser::~HistoryBrowser() {
    {
        std::lock_guard turn(m_turn);
        if (m_progress) m_progress->stop = true;
    }
    if (m_build.joinable()) m_build.join();
}

tl::expected<ListPage<SessionListing>, std::string> HistoryBrowser::list(
    PageRange range, const fs::path& history_dir, const OpenIndex& open) {
    std::lock_guard turn(m_turn);
    TALIRO_TRY(const auto reader, this->reader(open));
    if (reader.index != nullptr) return reader.index->list(range);
    auto page = page_from_file_names(history_dir, range);
    page.indexing = reader.progress;
    return page;
}

tl::expected<ListPage<SessionHit>, std::string> HistoryBrowser::search(std::string_view typed,
                                                                       PageRange range,
                                                                       const OpenIndex& open) {
    std::lock_guard turn(m_turn);
    TALIRO_TRY(const auto reader, this->reader(open));
    if (reader.index != nullptr) return reader.index->search(typed, range);
    return ListPage<SessionHit>{.indexing = reader.progress};
}

tl::expected<HistoryBrowser::Reader, std::string> HistoryBrowser::reader(const OpenIndex& open) {
    if (m_index) return Reader{.index = &*m_index};
    if (m_progress) return Reader{.progress = progress_of(*m_progress)};
    if (m_first_build == FirstBuild::InTheBackground) start_build(open);
    if (m_progress) return Reader{.progress = progress_of(*m_progress)};
    TALIRO_TRY(auto index, open());
    m_index.emplace(std::move(index));
    return Reader{.index = &*m_index};
}

void HistoryBrowser::start_build(const OpenIndex& open) {
    // A build that fails leaves its error to the next call, which builds within the call.
    m_first_build = FirstBuild::WithinTheCall;
    m_progress = std::make_shared<BuildProgress>();
    try {
        m_build = std::thread([this, open, progress = m_progress] {
            auto index = open();
            const bool built = index && index->build(*progress);
            std::lock_guard turn(m_turn);
            if (built) m_index.emplace(std::move(*index));
            m_progress.reset();
        });
    } catch (const std::system_error&) {
        // No thread to be had: this call builds the index itself.
        m_progress.reset();
    }
}

}  // namespace taliro
