#include "lib/catalogue_typescript.hpp"

#include <string_view>

#include <fmt/format.h>

namespace taliro {
namespace {

std::string ts_type(const OrderedJson& type);

// A type as an element of an array, where a union needs parentheses.
std::string ts_element(const OrderedJson& type) {
    std::string text = ts_type(type);
    return type.is_object() && type.contains("nullable") ? "(" + text + ")" : text;
}

std::string ts_type(const OrderedJson& type) {
    if (type.is_string()) {
        const auto name = type.get<std::string>();
        if (name == "string" || name == "boolean" || name == "null") return name;
        if (name == "any") return "unknown";
        return "number";  // "number", "u32", "u64" and "i64" alike
    }
    if (type.contains("nullable")) return ts_type(type["nullable"]) + " | null";
    if (type.contains("array")) return ts_element(type["array"]) + "[]";
    if (type.contains("record")) return type["record"].get<std::string>();
    if (type.contains("enum")) return type["enum"].get<std::string>();
    std::string items;
    for (const OrderedJson& item : type["tuple"])
        items += (items.empty() ? "" : ", ") + ts_type(item);
    return "[" + items + "]";
}

// "{ key: T; other?: U | null }": an argument's or a record member's type; an argument that is
// not required may also be null. A spread record is left to the interface's `extends`.
std::string ts_members(const OrderedJson& members, bool optional_may_be_null,
                       std::string_view indent) {
    if (members.empty()) return "{}";
    std::string text = "{\n";
    for (const OrderedJson& member : members) {
        if (member.contains("spread")) continue;
        const bool required = member["required"].get<bool>();
        const OrderedJson& type = member.contains("shape") ? member["shape"] : member["type"];
        text += fmt::format("{}  {}{}: {}{};\n", indent, member["key"].get<std::string>(),
                            required ? "" : "?", ts_type(type),
                            !required && optional_may_be_null ? " | null" : "");
    }
    return text + std::string(indent) + "}";
}

// `export interface NAME { name: …; }`, from one field of each entry of `entries`.
std::string ts_map(std::string_view name, std::string_view comment, const OrderedJson& entries,
                   const char* key, const auto& type_of) {
    std::string text = fmt::format("/** {} */\nexport interface {} {{\n", comment, name);
    for (const OrderedJson& entry : entries)
        text += fmt::format("  \"{}\": {};\n", entry[key].get<std::string>(), type_of(entry));
    return text + "}\n\n";
}

// `export type NAME = "a" | "b";` for each enumeration.
std::string ts_enums(const OrderedJson& enums) {
    std::string text;
    for (const auto& [name, values] : enums.items()) {
        std::string alternatives;
        for (const OrderedJson& value : values)
            alternatives +=
                (alternatives.empty() ? "\"" : " | \"") + value.get<std::string>() + "\"";
        text += fmt::format("export type {} = {};\n\n", name, alternatives);
    }
    return text;
}

// The error object a failed command rejects with, one alternative per kind, so that a check of
// `type` narrows `message`; and the list of kinds, for telling such an object apart at run time.
std::string ts_errors(const OrderedJson& errors) {
    std::string alternatives;
    std::string names;
    for (const OrderedJson& error : errors) {
        const auto type = error["type"].get<std::string>();
        alternatives +=
            fmt::format("\n  | {{ type: \"{}\"; message: {} }}", type, ts_type(error["message"]));
        names += fmt::format("  \"{}\",\n", type);
    }
    return "/** What a failed command rejects with: one of the core's error kinds. */\n"
           "export type TaliroError =" +
           alternatives +
           ";\n\nexport type ErrorKind = TaliroError[\"type\"];\n\n"
           "export const errorKinds: readonly ErrorKind[] = [\n" +
           names + "];\n\n";
}

}  // namespace

std::string catalogue_typescript(const OrderedJson& list) {
    std::string text =
        "// Generated from the core's command declarations by taliro-catalogue; do not edit.\n"
        "// After changing a command, a record, an event or an error kind, run\n"
        "// scripts/generate-catalogue.\n\n";
    text += ts_enums(list["enums"]);
    for (const auto& [name, members] : list["records"].items()) {
        std::string bases;
        for (const OrderedJson& member : members)
            if (member.contains("spread"))
                bases += (bases.empty() ? " extends " : ", ") + member["spread"].get<std::string>();
        text += fmt::format("export interface {}{} {}\n\n", name, bases,
                            ts_members(members, false, ""));
    }
    text += ts_errors(list["errors"]);

    const auto args_of = [](const OrderedJson& entry) {
        return ts_members(entry["args"], true, "  ");
    };
    const auto result_of = [](const OrderedJson& entry) { return ts_type(entry["result"]); };
    const auto payload_of = [](const OrderedJson& entry) { return ts_type(entry["payload"]); };
    text += ts_map("CommandArgsByName", "The argument object of each command.", list["commands"],
                   "name", args_of);
    text += ts_map("CommandResults", "What each command answers on success.", list["commands"],
                   "name", result_of);
    text += ts_map("ServiceArgsByName", "The argument object of each of the window's services.",
                   list["services"], "name", args_of);
    text += ts_map("ServiceResults", "What each of the window's services answers on success.",
                   list["services"], "name", result_of);
    text += ts_map("EventPayloads", "The events the core pushes, with their payloads.",
                   list["events"], "name", payload_of);
    text +=
        "export type CommandName = keyof CommandResults;\n"
        "export type CommandArgs<K extends CommandName> = CommandArgsByName[K];\n"
        "export type CommandResult<K extends CommandName> = CommandResults[K];\n"
        "export type ServiceName = keyof ServiceResults;\n"
        "export type ServiceArgs<K extends ServiceName> = ServiceArgsByName[K];\n"
        "export type ServiceResult<K extends ServiceName> = ServiceResults[K];\n"
        "export type EventName = keyof EventPayloads;\n";
    return text;
}

}  // namespace taliro
