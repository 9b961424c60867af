#pragma once

#include <string_view>

namespace taliro {

// `taliro-companion invoke NAME [ARGS_JSON]`: one call, its answer on standard output.
// Exit status 0 for a result, 1 for a TaliroError, 2 for a rejection.
int run_invoke(std::string_view name, std::string_view args_json);

// `taliro-companion --headless`: the start-up sequence, then one JSON call per line on standard
// input and one JSON answer or event per line on standard output.
int run_headless();

}  // namespace taliro
