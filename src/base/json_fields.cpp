/*
 * Reads typed members of a JSON object, with find() doing the lookup and the type check. The first
 * problem is kept in m_error and turns later reads into no-ops, so a caller can read every field
 * and check once in finish(). The reader refers to the JSON without copying it, so the JSON must
 * outlive it.
 */
#include "base/json_fields.hpp"

#include <fmt/format.h>

namespace taliro {

FieldReader::FieldReader(const nlohmann::json& json) : m_json(json) {
    if (!json.is_object())
        m_error = "expected a JSON object, found " + std::string(json.type_name());
}

void FieldReader::read(const char* name, std::string& out) {
    if (const auto* value = find(name, "a string", &nlohmann::json::is_string))
        out = value->get<std::string>();
}

// Integers pass the check too: 3 is read as 3.0.
void FieldReader::read(const char* name, double& out) {
    if (const auto* value = find(name, "a number", &nlohmann::json::is_number))
        out = value->get<double>();
}

void FieldReader::read(const char* name, bool& out) {
    if (const auto* value = find(name, "a boolean", &nlohmann::json::is_boolean))
        out = value->get<bool>();
}

void FieldReader::read(const char* name, std::optional<std::string>& out) {
    // Cleared before anything else, so an earlier value does not survive a missing member or an
    // error.
    out.reset();
    if (!m_error.empty()) return;
    const auto found = m_json.find(name);
    // Returns before find(), which would record a missing or null member as a problem.
    if (found == m_json.end() || found->is_null()) return;
    if (const auto* value = find(name, "a string", &nlohmann::json::is_string))
        out = value->get<std::string>();
}

const nlohmann::json* FieldReader::find(const char* name, const char* expected,
                                        TypeCheck has_type) {
    if (!m_error.empty()) return nullptr;
    const auto found = m_json.find(name);
    if (found == m_json.end()) {
        m_error = fmt::format("missing field `{}`", name);
        return nullptr;
    }
    // A number where a string is wanted gives "expected a string, found number".
    if (!((*found).*has_type)()) {
        m_error = fmt::format("invalid type for field `{}`: expected {}, found {}", name, expected,
                              found->type_name());
        return nullptr;
    }
    return &*found;
}

}  // namespace taliro
