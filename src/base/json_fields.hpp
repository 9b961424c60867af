#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/wire.hpp"

namespace taliro {

// A record that decodes itself from one JSON value.
template <typename T>
concept JsonRecord = requires(const nlohmann::json& json) {
    { T::from_json(json) } -> std::same_as<tl::expected<T, std::string>>;
};

// Reads the members of one JSON object into a record and keeps the first problem it meets.
// Unknown members are ignored. Problems name the member and the types but never quote a value,
// because the answers being read may hold secrets.
class FieldReader {
  public:
    explicit FieldReader(const nlohmann::json& json);

    // Required members.
    void read(const char* name, std::string& out);
    void read(const char* name, double& out);
    void read(const char* name, bool& out);
    // A member that may be missing or null; both leave `out` empty.
    void read(const char* name, std::optional<std::string>& out);

    // A required object member decoded as a record.
    template <JsonRecord Record>
    void read(const char* name, Record& out) {
        if (const auto* value = find(name, "an object", &nlohmann::json::is_object))
            keep(Record::from_json(*value), out);
    }

    // A required array member whose elements are decoded as records.
    template <JsonRecord Record>
    void read(const char* name, std::vector<Record>& out) {
        if (const auto* value = find(name, "an array", &nlohmann::json::is_array))
            for (const auto& element : *value) {
                Record record;
                if (!keep(Record::from_json(element), record)) return;
                out.push_back(std::move(record));
            }
    }

    template <typename Record>
    tl::expected<Record, std::string> finish(Record record) const {
        if (!m_error.empty()) return tl::unexpected(m_error);
        return record;
    }

  private:
    using TypeCheck = bool (nlohmann::json::*)() const noexcept;

    const nlohmann::json* find(const char* name, const char* expected, TypeCheck has_type);

    template <typename Record>
    bool keep(tl::expected<Record, std::string> decoded, Record& out) {
        if (!m_error.empty()) return false;
        if (!decoded) {
            m_error = std::move(decoded.error());
            return false;
        }
        out = std::move(*decoded);
        return true;
    }

    const nlohmann::json& m_json;
    std::string m_error;
};

// Reads the listed fields (see base/wire.hpp) in order; the first problem is the error. A record
// that is also written lists its fields once, in its kWire, and reads itself through that list.
template <typename Record, typename... Members>
tl::expected<Record, std::string> read_fields(
    const nlohmann::json& json, const std::tuple<WireField<Record, Members>...>& fields) {
    Record record{};
    FieldReader in(json);
    std::apply([&](const auto&... field) { (in.read(field.key, record.*field.member), ...); },
               fields);
    return in.finish(std::move(record));
}

}  // namespace taliro
