#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "handler/app_context.hpp"
#include "lib/settlement.hpp"

namespace taliro {

// Routes a call by name to its handler on the worker pool. Every call settles exactly once;
// rejected calls never reach a handler.
class Router {
  public:
    explicit Router(AppContext& context) : m_context(context) {}

    using Settle = std::function<void(Settlement)>;

    // Returns at once. `settle` runs on this thread for a rejection and on a worker otherwise.
    void dispatch(std::string_view name, nlohmann::json args, Settle settle);

    // Dispatches and waits for the settlement.
    Settlement call(std::string_view name, nlohmann::json args);

  private:
    AppContext& m_context;
};

}  // namespace taliro
