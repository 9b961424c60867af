// The session history: a stored entry file of any name and content, then a save and a delete of
// an entry whose id and members come from the page.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/history.hpp"
#include "commands/history_entry.hpp"
#include "fuzz/fuzz_check.hpp"
#include "handler/app_context.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taliro::fuzz::require;

class NoEvents final : public taliro::EventSink {
  public:
    void emit(std::string_view, const taliro::OrderedJson&) override {}
};

struct Fixture {
    taliro::testing::TempDir root;
    NoEvents events;
    taliro::TaskPool tasks;
    taliro::cloud::CloudContext cloud;
    taliro::AppContext context{.paths = taliro::AppPaths(root / "data", root / "tmp"),
                               .events = events,
                               .tasks = tasks,
                               .cloud = cloud,
                               .recovered_recording = taliro::RecoveredRecordingState()};
    fs::path history = root / "data" / "history";
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// A name the file system takes as one entry of the history directory.
bool is_file_name(const std::string& name) {
    return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A call as the router makes it: the arguments checked and bound, then run. Nothing when the
// arguments are refused or the command fails.
std::optional<taliro::OrderedJson> call(const taliro::CommandSpec& spec, const nlohmann::json& args,
                                        taliro::AppContext& context) {
    const auto bound = spec.binder(spec.name, args);
    if (!bound) return std::nullopt;
    auto result = (*bound)(context);
    if (!result) return std::nullopt;
    return std::move(*result);
}

taliro::OrderedJson listed(taliro::AppContext& context) {
    const auto list = call(taliro::commands::kListHistory, nlohmann::json::object(), context);
    require(list.has_value(), "the history always lists");
    return *list;
}

bool lists(const taliro::OrderedJson& list, const taliro::HistoryEntry& entry) {
    const taliro::OrderedJson value = taliro::to_value(entry);
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    FuzzedDataProvider input(data, size);
    const std::string file_name = input.ConsumeRandomLengthString(64) + ".json";
    const std::string id = input.ConsumeRandomLengthString(64);
    const std::string content = input.ConsumeRemainingBytesAsString();

    std::error_code ec;
    fs::remove_all(f.root / "data", ec);
    fs::create_directories(f.history);

    // Whatever lies in the directory, the listing answers, with the entries that read.
    if (is_file_name(file_name)) {
        taliro::testing::write_bytes(f.history / file_name, content);
        const auto json = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
        const auto stored = taliro::history_entry_from_json(json);
        const taliro::OrderedJson list = listed(f.context);
        require(list.size() == (stored ? 1u : 0u), "a stored entry is listed when it reads");
        if (stored) require(lists(list, *stored), "the listed entry is the stored one");
    }

    // A saved entry lands in the directory under its id, or is refused and writes nothing.
    fs::remove_all(f.history, ec);
    auto entry = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (!entry.is_object()) entry = nlohmann::json::object();
    for (const char* key : {"createdAt", "kind", "styleId", "styleName", "transcript", "summary"})
        if (!entry.contains(key)) entry[key] = "";
    entry["id"] = id;
    const auto saved =
        call(taliro::commands::kSaveHistoryEntry, nlohmann::json{{"entry", entry}}, f.context);
    const auto names = taliro::testing::file_names_in(f.root / "data");
    if (saved) {
        const auto read = taliro::history_entry_from_json(entry);
        require(read.has_value() && lists(listed(f.context), *read), "a saved entry is listed");
        require(taliro::testing::file_names_in(f.history) == std::vector{id + ".json"},
                "an entry is one file named by its id");
    } else {
        require(!fs::exists(f.history) || taliro::testing::file_names_in(f.history).empty(),
                "a refused entry writes nothing");
    }
    require(names.size() <= 1, "nothing is written beside the history directory");

    const auto deleted =
        call(taliro::commands::kDeleteHistoryEntry, nlohmann::json{{"id", id}}, f.context);
    if (saved) require(deleted && listed(f.context).empty(), "a saved entry can be deleted");
    return 0;
}
