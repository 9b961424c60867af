#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace taliro {

// Records that cross to the page (results, event payloads) list their members once, in a
// `static constexpr auto kWire = wire_record("Name", field(...), ...)`. From that one list
// follow both the JSON a record is written as and the description of its type that the command
// list prints and the page's catalogue is generated from.

// Whether a member's key is always written, or left out while the member holds nothing.
enum class WirePresence { Always, OmittedWhenEmpty };

// One member under its key. `Described` is the type the catalogue shows, for a member kept as
// raw JSON whose shape is known.
template <typename Record, typename Member, typename Described = Member>
struct WireField {
    using DescribedType = Described;
    const char* key;
    Member Record::*member;
    WirePresence presence = WirePresence::Always;
};

template <typename Record, typename Member>
constexpr WireField<Record, Member> field(const char* key, Member Record::*member) {
    return {key, member};
}

// A member the page sees as another type: a stored string whose values form an enumeration.
template <typename Described, typename Record, typename Member>
constexpr auto described_field(const char* key, Member Record::*member) {
    return WireField<Record, Member, Described>{key, member};
}

// A member whose key is left out while it holds nothing; the page sees the key as optional.
template <typename Described = void, typename Record, typename Member>
constexpr auto omittable_field(const char* key, std::optional<Member> Record::*member) {
    using Shown = std::conditional_t<std::is_void_v<Described>, Member, Described>;
    return WireField<Record, std::optional<Member>, Shown>{key, member,
                                                           WirePresence::OmittedWhenEmpty};
}

// A member record whose own members stand in this record's place, as if declared here.
template <typename Record, typename Member>
struct WireSpread {
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr WireSpread<Record, Member> spread(Member Record::*member) {
    return {member};
}

template <typename... Fields>
struct WireRecord {
    std::string_view name;
    std::tuple<Fields...> fields;
};

template <typename... Fields>
constexpr WireRecord<Fields...> wire_record(std::string_view name, Fields... fields) {
    return {name, {fields...}};
}

template <typename T>
concept WireRecordType = requires {
    T::kWire.name;
};

// A closed set of string values, named once for the page: specialise for an enumeration, with
// `values` in the order of its enumerators, or for a tag type that only describes a string member
// whose stored values may hold others too.
template <typename T>
struct WireEnum;

template <typename T>
concept WireEnumType = requires {
    WireEnum<T>::name;
    WireEnum<T>::values;
};

// The wire name of an enumerator.
template <typename E>
requires WireEnumType<E> && std::is_enum_v<E>
constexpr std::string_view wire_name(E value) {
    return WireEnum<E>::values[static_cast<std::size_t>(value)];
}

// The enumerator named `name`, or nothing when the name is none of them.
template <typename E>
requires WireEnumType<E> && std::is_enum_v<E>
constexpr std::optional<E> from_wire_name(std::string_view name) {
    const auto& values = WireEnum<E>::values;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// "\"a\", \"b\" or \"c\"": the values as a rejection names them.
template <typename E>
requires WireEnumType<E> std::string wire_enum_choices() {
    std::string text;
    const auto& values = WireEnum<E>::values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += "\"" + std::string(values[i]) + "\"";
    }
    return text;
}

// A command or service that answers nothing: null on the wire.
using NoResult = std::nullptr_t;

namespace detail {

template <typename T>
inline constexpr bool kIsWireOptional = false;
template <typename T>
inline constexpr bool kIsWireOptional<std::optional<T>> = true;

template <typename T>
inline constexpr bool kIsWireVector = false;
template <typename T>
inline constexpr bool kIsWireVector<std::vector<T>> = true;

template <typename T>
inline constexpr bool kIsWirePair = false;
template <typename A, typename B>
inline constexpr bool kIsWirePair<std::pair<A, B>> = true;

template <typename Pointer>
struct MemberOf;
template <typename Record, typename Member>
struct MemberOf<Member Record::*> {
    using type = Member;
};

template <typename T>
inline constexpr bool kIsWireSpread = false;
template <typename Record, typename Member>
inline constexpr bool kIsWireSpread<WireSpread<Record, Member>> = true;

template <typename T>
bool is_empty_member(const T& member) {
    if constexpr (kIsWireOptional<T>)
        return !member.has_value();
    else
        return false;
}

}  // namespace detail

// The JSON of a value: a record's members in declaration order, an empty optional as null, a
// vector as an array, a pair as a two-element array.
template <typename T>
OrderedJson to_wire(const T& value) {
    if constexpr (WireRecordType<T>) {
        OrderedJson out = OrderedJson::object();
        const auto write = [&](const auto& field) {
            const auto& member = value.*field.member;
            if constexpr (detail::kIsWireSpread<std::remove_cvref_t<decltype(field)>>) {
                OrderedJson inner = to_wire(member);
                for (auto& [key, item] : inner.items()) out[key] = std::move(item);
            } else if (field.presence == WirePresence::Always || !detail::is_empty_member(member)) {
                out[field.key] = to_wire(member);
            }
        };
        std::apply([&](const auto&... field) { (write(field), ...); }, T::kWire.fields);
        return out;
    } else if constexpr (detail::kIsWireOptional<T>) {
        return value ? to_wire(*value) : OrderedJson(nullptr);
    } else if constexpr (detail::kIsWireVector<T>) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : value) out.push_back(to_wire(item));
        return out;
    } else if constexpr (detail::kIsWirePair<T>) {
        return OrderedJson::array({to_wire(value.first), to_wire(value.second)});
    } else if constexpr (WireEnumType<T> && std::is_enum_v<T>) {
        return OrderedJson(std::string(wire_name(value)));
    } else {
        return OrderedJson(value);
    }
}

// A record as the page receives it.
template <WireRecordType T>
OrderedJson to_value(const T& record) {
    return to_wire(record);
}

// Describes wire types for the command list: "string", "number" (a double), "boolean", "u32",
// "u64", "i64", "any", "null"; {"nullable": T}; {"array": T}; {"tuple": [T, ...]};
// {"record": NAME}, whose members are kept once in `records()` as
// [{"key", "type", "required"} or {"spread": NAME}, ...] in declaration order, records in the
// order first met; and
// {"enum": NAME}, whose values are kept once in `enums()`.
class WireTypes {
  public:
    template <typename T>
    OrderedJson describe();

    const OrderedJson& records() const { return m_records; }
    const OrderedJson& enums() const { return m_enums; }

  private:
    // Appends the member entry of one field to `members`: a spread record as {"spread": NAME},
    // whose members stand in this record as if declared here.
    template <typename Field>
    void describe_field(const Field& field, OrderedJson& members) {
        if constexpr (detail::kIsWireSpread<Field>) {
            using Inner = std::remove_cvref_t<decltype(std::declval<Field>().member)>;
            const OrderedJson inner = describe<typename detail::MemberOf<Inner>::type>();
            members.push_back(OrderedJson{{"spread", inner["record"]}});
        } else {
            members.push_back(OrderedJson{{"key", field.key},
                                          {"type", describe<typename Field::DescribedType>()},
                                          {"required", field.presence == WirePresence::Always}});
        }
    }

    OrderedJson m_records = OrderedJson::object();
    OrderedJson m_enums = OrderedJson::object();
};

template <typename T>
OrderedJson WireTypes::describe() {
    if constexpr (WireRecordType<T>) {
        const std::string name(T::kWire.name);
        if (!m_records.contains(name)) {
            // Named before its members are described, so that a record met again inside
            // itself ends the walk.
            m_records[name] = OrderedJson::array();
            OrderedJson members = OrderedJson::array();
            std::apply([&](const auto&... field) { (describe_field(field, members), ...); },
                       T::kWire.fields);
            m_records[name] = std::move(members);
        }
        return OrderedJson{{"record", name}};
    } else if constexpr (WireEnumType<T>) {
        const std::string name(WireEnum<T>::name);
        OrderedJson values = OrderedJson::array();
        for (std::string_view value : WireEnum<T>::values) values.push_back(value);
        m_enums[name] = std::move(values);
        return OrderedJson{{"enum", name}};
    } else if constexpr (detail::kIsWireOptional<T>) {
        return OrderedJson{{"nullable", describe<typename T::value_type>()}};
    } else if constexpr (detail::kIsWireVector<T>) {
        return OrderedJson{{"array", describe<typename T::value_type>()}};
    } else if constexpr (detail::kIsWirePair<T>) {
        return OrderedJson{{"tuple", OrderedJson::array({describe<typename T::first_type>(),
                                                         describe<typename T::second_type>()})}};
    } else if constexpr (std::is_same_v<T, NoResult>) {
        return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_floating_point_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::is_unsigned_v<T>) {
        return "u64";
    } else if constexpr (std::is_integral_v<T>) {
        return "i64";
    } else {
        static_assert(std::is_same_v<T, OrderedJson>,
                      "a wire type is a record, an optional, a vector, a pair or a JSON value");
        return "any";
    }
}

// The wire type of a value, as WireTypes describes it.
using TypeDescriber = OrderedJson (*)(WireTypes& types);

template <typename T>
OrderedJson describe_type(WireTypes& types) {
    return types.describe<T>();
}

}  // namespace taliro
