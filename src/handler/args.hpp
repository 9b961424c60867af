#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace taliro {

// The JSON type a command expects for one argument.
enum class ArgType {
    String,
    Number,  // any JSON number, read as a double
    Boolean,
    U32,           // an integer from 0 to 4294967295
    I64,           // an integer that fits in a signed 64-bit value
    Any,           // any JSON value
    HistoryEntry,  // an object with the seven string members of a history entry
};

enum class Presence {
    Required,
    Optional,  // may be missing or null; both mean "not given"
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
    Presence presence = Presence::Required;
};

// Checks a call's argument object against a command's argument list. Returns the rejection text
// naming the command and the key, or nothing when every argument is present and well-typed.
// Keys that the command does not know are ignored.
std::optional<std::string> check_args(std::string_view command, std::span<const ArgSpec> specs,
                                      const nlohmann::json& args);

// The arguments of one call, already checked by check_args; the accessors therefore only read.
class Args {
  public:
    explicit Args(nlohmann::json object) : m_object(std::move(object)) {}

    const std::string& string(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    double number(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    // The raw value of an argument; null when it was left out.
    const nlohmann::json& value(std::string_view key) const;

  private:
    nlohmann::json m_object;
};

}  // namespace taliro
