#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace taliro::llm {

// The reports being written as streams, each under the id its caller gave it, so that another
// call can stop one. Safe to use from any thread.
class RunningReports {
  public:
    // One report's place in the list, held while it is written; leaving it takes the report off.
    class Place {
      public:
        Place(RunningReports& reports, std::string id, std::shared_ptr<std::atomic<bool>> stop);
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place();

        bool stop_asked() const { return m_stop->load(); }

      private:
        RunningReports& m_reports;
        std::string m_id;
        std::shared_ptr<std::atomic<bool>> m_stop;
    };

    // Takes a place for the report `id`; none while a report of that id is being written.
    std::unique_ptr<Place> enter(std::string id);
    // Asks the report `id` to stop; false when none of that id is being written.
    bool stop(std::string_view id);

  private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> m_running;
};

}  // namespace taliro::llm
