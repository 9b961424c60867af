#include "handler/args.hpp"

#include <fmt/format.h>

#include "commands/history_entry.hpp"

namespace taliro {
namespace {

std::string_view type_name(const nlohmann::json& value) {
    if (value.is_number_float()) return "a fractional number";
    if (value.is_number_integer()) return "an integer";
    return value.type_name();
}

// Whether `value` is a JSON integer from `lo` to `hi`. Fractional numbers never are, even 5.0.
bool integer_within(const nlohmann::json& value, std::int64_t lo, std::uint64_t hi) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= hi;
    if (!value.is_number_integer()) return false;
    const auto v = value.get<std::int64_t>();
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
        case ArgType::HistoryEntry: {
            const auto entry = history_entry_from_json(value);
            if (entry) return std::nullopt;
            return fmt::format("expected a history entry: {}", entry.error());
        }
    }
    return "unknown argument type";
}

const nlohmann::json& null_value() {
    static const nlohmann::json null;
    return null;
}

}  // namespace

std::optional<std::string> check_args(std::string_view command, std::span<const ArgSpec> specs,
                                      const nlohmann::json& args) {
    if (!args.is_object())
        return fmt::format("invalid args for command `{}`: expected an object, got {}", command,
                           type_name(args));
    for (const auto& spec : specs) {
        const auto found = args.find(spec.key);
        const bool optional = spec.presence == Presence::Optional;
        if (found == args.end()) {
            if (optional) continue;
            return fmt::format("invalid args `{}` for command `{}`: missing required key `{}`",
                               spec.key, command, spec.key);
        }
        if (optional && found->is_null()) continue;
        if (auto why = type_mismatch(spec.type, *found))
            return fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, *why);
    }
    return std::nullopt;
}

const nlohmann::json& Args::value(std::string_view key) const {
    const auto found = m_object.find(key);
    return found == m_object.end() ? null_value() : *found;
}

const std::string& Args::string(std::string_view key) const {
    return value(key).get_ref<const std::string&>();
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
    const auto& v = value(key);
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

double Args::number(std::string_view key) const {
    return value(key).get<double>();
}

bool Args::boolean(std::string_view key) const {
    return value(key).get<bool>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) const {
    const auto& v = value(key);
    if (v.is_null()) return std::nullopt;
    return v.get<bool>();
}

std::uint32_t Args::u32(std::string_view key) const {
    return value(key).get<std::uint32_t>();
}

std::int64_t Args::i64(std::string_view key) const {
    return value(key).get<std::int64_t>();
}

}  // namespace taliro
