/*
 * Checks the JSON arguments of a command call against the command's list of argument specs and
 * words the rejections. check_args first makes sure that the arguments form an object, then passes
 * each spec to check_arg, which settles presence and null before it looks at the type or the
 * record's shape. Failures travel back as text, never as a partly checked result.
 */
#include "handler/args.hpp"

#include <fmt/format.h>

namespace taliro {
namespace {

// The JSON library calls every number "number", which would make "expected an integer" messages
// useless, so fractions and integers are told apart here.
std::string_view type_name(const nlohmann::json& value) {
    if (value.is_number_float()) return "a fractional number";
    if (value.is_number_integer()) return "an integer";
    return value.type_name();
}

// Whether `value` is a JSON integer from `lo` to `hi`. Fractional numbers never are, even 5.0.
bool integer_within(const nlohmann::json& value, std::int64_t lo, std::uint64_t hi) {
    // The parser stores non-negative integers as unsigned, so they are compared with the upper
    // bound only. This relies on lo being zero or less, as it is for both callers.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= hi;
    if (!value.is_number_integer()) return false;
    const auto v = value.get<std::int64_t>();
    // A negative value must skip the cast, which would turn -1 into a huge unsigned number and
    // fail the upper bound.
    return v >= lo && (v < 0 || static_cast<std::uint64_t>(v) <= hi);
}

// Why `value` does not have the expected type, or nothing when it does.
std::optional<std::string> type_mismatch(ArgType type, const nlohmann::json& value) {
    switch (type) {
        case ArgType::String:
            if (value.is_string()) return std::nullopt;
            return fmt::format("expected a string, got {}", type_name(value));
        case ArgType::Number:
            if (value.is_number()) return std::nullopt;
            return fmt::format("expected a number, got {}", type_name(value));
        case ArgType::Boolean:
            if (value.is_boolean()) return std::nullopt;
            return fmt::format("expected a boolean, got {}", type_name(value));
        case ArgType::U32:
            if (integer_within(value, 0, UINT32_MAX)) return std::nullopt;
            // An integer that reaches this point has the right type but the wrong size: -1 and
            // 4294967296 are reported as out of range, while 5.0 falls through to "got a
            // fractional number".
            if (value.is_number_integer())
                return fmt::format("integer {} is out of range for an unsigned 32-bit value",
                                   value.dump());
            return fmt::format("expected an unsigned 32-bit integer, got {}", type_name(value));
        case ArgType::I64:
            if (integer_within(value, INT64_MIN, INT64_MAX)) return std::nullopt;
            if (value.is_number_integer())
                return fmt::format("integer {} is out of range for a signed 64-bit value",
                                   value.dump());
            return fmt::format("expected a signed 64-bit integer, got {}", type_name(value));
        case ArgType::Any:
            return std::nullopt;
        case ArgType::Object:
            if (value.is_object()) return std::nullopt;
            return fmt::format("expected an object, got {}", type_name(value));
        case ArgType::Array:
            if (value.is_array()) return std::nullopt;
            return fmt::format("expected an array, got {}", type_name(value));
    }
    // Reached only by a value outside the enumerators; returning a reason rejects the argument
    // instead of letting it pass.
    return "unknown argument type";
}

}  // namespace

std::string_view arg_type_name(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "string";
        case ArgType::Number:
            return "number";
        case ArgType::Boolean:
            return "boolean";
        case ArgType::U32:
            return "u32";
        case ArgType::I64:
            return "i64";
        case ArgType::Any:
            return "any";
        case ArgType::Object:
            return "object";
        case ArgType::Array:
            return "array";
    }
    return "any";
}

// For command open_url, key url and a null value the reason reads "expected a string, got null",
// placed after the key and the command's name.
std::string arg_rejection(std::string_view command, std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::optional<std::string> check_args_object(std::string_view command, const nlohmann::json& args) {
    if (args.is_object()) return std::nullopt;
    return fmt::format("invalid args for command `{}`: expected an object, got {}", command,
                       type_name(args));
}

tl::expected<const nlohmann::json*, std::string> check_arg(std::string_view command,
                                                           const ArgSpec& spec,
                                                           const nlohmann::json& args,
                                                           ShapeCheck check_shape) {
    // Static, so that the pointer returned for an argument not given stays valid after the call.
    // Other results point into args, which must outlive their use.
    static const nlohmann::json null;
    const auto found = args.find(spec.key);
    const bool optional = spec.presence == Presence::Optional;
    if (found == args.end()) {
        if (optional) return &null;
        return tl::unexpected(
            fmt::format("invalid args `{}` for command `{}`: missing required key `{}`", spec.key,
                        command, spec.key));
    }
    // A null for a required argument goes on to the checks below, where ArgType::Any accepts it
    // and the other plain types reject it.
    if (optional && found->is_null()) return &null;
    // A spec with a validator skips the plain type check. Under LeaveToCaller neither branch runs,
    // so the value comes back unchecked and the caller must test even that it is an object.
    // Without a validator the type is checked in both modes, but for an array that does not cover
    // its elements.
    if (spec.validate != nullptr && check_shape == ShapeCheck::Validate) {
        if (auto why = spec.validate(*found))
            return tl::unexpected(arg_rejection(command, spec.key, *why));
    } else if (spec.validate == nullptr) {
        if (auto why = type_mismatch(spec.type, *found))
            return tl::unexpected(arg_rejection(command, spec.key, *why));
    }
    return &*found;
}

std::optional<std::string> check_args(std::string_view command, std::span<const ArgSpec> specs,
                                      const nlohmann::json& args) {
    // This must come first: find on a non-object reports every key as missing, so a command with
    // only optional arguments would accept an array.
    if (auto rejection = check_args_object(command, args)) return rejection;
    for (const auto& spec : specs) {
        auto checked = check_arg(command, spec, args, ShapeCheck::Validate);
        // The first failing spec ends the check, so a call with two bad arguments hears only about
        // the one listed earlier.
        if (!checked) return std::move(checked.error());
    }
    return std::nullopt;
}

}  // namespace taliro
