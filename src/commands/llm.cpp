#include "commands/llm.hpp"

#include "lib/not_built.hpp"

namespace taliro::commands {

CommandResult generate_report(const Args&, AppContext&) {
    return not_built("generate_report");
}

}  // namespace taliro::commands
