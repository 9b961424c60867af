#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/wire.hpp"

namespace taliro {

// The JSON type a command expects for one argument.
enum class ArgType {
    String,
    Number,  // any JSON number, read as a double
    Boolean,
    U32,     // an integer from 0 to 4294967295
    I64,     // an integer that fits in a signed 64-bit value
    Any,     // any JSON value
    Object,  // a record, checked by the argument's validator
    Array,   // a list, checked by the argument's reader
};

enum class Presence {
    Required,
    Optional,  // may be missing or null; both mean "not given"
};

// Why a value does not have a record's shape, or nothing when it has.
using ObjectValidator = std::optional<std::string> (*)(const nlohmann::json& value);

struct ArgSpec {
    std::string_view key;
    ArgType type;
    Presence presence = Presence::Required;
    // For ArgType::Object only.
    ObjectValidator validate = nullptr;
    // For ArgType::Object and ArgType::Array, the record or list the argument holds; for an
    // enumeration, its values.
    TypeDescriber shape = nullptr;
};

// The type's name in the command list: "string", "number", "boolean", "u32", "i64", "any" or
// "object" or "array".
std::string_view arg_type_name(ArgType type);

// Checks a call's argument object against a command's argument list. Returns the rejection text
// naming the command and the key, or nothing when every argument is present and well-typed.
// Keys that the command does not know are ignored.
std::optional<std::string> check_args(std::string_view command, std::span<const ArgSpec> specs,
                                      const nlohmann::json& args);

// The rejection for a call whose arguments are not an object at all.
std::optional<std::string> check_args_object(std::string_view command, const nlohmann::json& args);

// Checks one argument's presence and JSON type, leaving an object's shape to the caller when
// `check_shape` says so. Returns the rejection text, or the argument's value: null when an
// optional argument was not given.
enum class ShapeCheck { Validate, LeaveToCaller };
tl::expected<const nlohmann::json*, std::string> check_arg(std::string_view command,
                                                           const ArgSpec& spec,
                                                           const nlohmann::json& args,
                                                           ShapeCheck check_shape);

// The rejection for an argument that is present but does not fit: "invalid args `key` for
// command `name`: why".
std::string arg_rejection(std::string_view command, std::string_view key, std::string_view why);

}  // namespace taliro
