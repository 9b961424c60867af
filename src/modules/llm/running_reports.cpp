/*
 * Keeps one shared stop flag per running report: stop() sets it through the map, and the writer
 * polls it through its Place.
 */
#include "modules/llm/running_reports.hpp"

namespace taliro::llm {

RunningReports::Place::Place(RunningReports& reports, std::string id,
                             std::shared_ptr<std::atomic<bool>> stop)
    : m_reports(reports), m_id(std::move(id)), m_stop(std::move(stop)) {}

RunningReports::Place::~Place() {
    // Takes the list's mutex, so a Place must not be destroyed by code holding it, and the list
    // must outlive its places.
    const std::lock_guard lock(m_reports.m_mutex);
    m_reports.m_running.erase(m_id);
}

std::unique_ptr<RunningReports::Place> RunningReports::enter(std::string id) {
    const std::lock_guard lock(m_mutex);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // An id already present keeps its own flag.
    if (!m_running.try_emplace(id, stop).second) return nullptr;
    return std::make_unique<Place>(*this, std::move(id), std::move(stop));
}

bool RunningReports::stop(std::string_view id) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_running.find(id);
    if (found == m_running.end()) return false;
    found->second->store(true);
    return true;
}

}  // namespace taliro::llm
