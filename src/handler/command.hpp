#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/try.hpp"
#include "error/taliro_error.hpp"
#include "handler/app_context.hpp"
#include "handler/args.hpp"

namespace taliro {

using CommandResult = Result<OrderedJson>;

// One call whose arguments have been checked and read: it only waits for the context to run.
using BoundCall = std::function<CommandResult(AppContext& context)>;

// Checks a call's argument object and binds it to the command's handler; the rejection text when
// an argument is missing or does not fit.
using ArgBinder = tl::expected<BoundCall, std::string> (*)(std::string_view command,
                                                           const nlohmann::json& args);

// Where a command can run: anywhere the router runs, or only in the application's window, whose
// own services (dialogs, the browser) the window answers itself.
enum class Reach { Anywhere, WindowOnly };

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    ArgBinder binder;
    // The type of what the command answers on success.
    TypeDescriber result;
    Reach reach = Reach::Anywhere;
};

// How a member type of an argument struct is checked and read. Record types used as arguments
// specialise it with ArgType::Object and a reader that checks and reads the record in one pass.
template <typename T>
struct ArgReader;

template <typename T, ArgType Type>
struct JsonArgReader {
    static constexpr ArgType type = Type;
    static tl::expected<T, std::string> read(const nlohmann::json& value) { return value.get<T>(); }
};
template <>
struct ArgReader<std::string> : JsonArgReader<std::string, ArgType::String> {};
template <>
struct ArgReader<double> : JsonArgReader<double, ArgType::Number> {};

// A string argument that names a file. The system calls stop reading a name at a NUL byte, so a
// name holding one would be checked as one file and acted on as another: it is refused here.
struct FilePath : std::string {
    FilePath() = default;
    explicit FilePath(std::string text) : std::string(std::move(text)) {}
    operator std::filesystem::path() const { return {static_cast<const std::string&>(*this)}; }
};
template <>
struct ArgReader<FilePath> {
    static constexpr ArgType type = ArgType::String;
    static tl::expected<FilePath, std::string> read(const nlohmann::json& value) {
        auto text = value.get<std::string>();
        if (text.find('\0') != std::string::npos)
            return tl::unexpected(std::string("Invalid path: the name holds a NUL character"));
        return FilePath(std::move(text));
    }
};
template <>
struct ArgReader<bool> : JsonArgReader<bool, ArgType::Boolean> {};
template <>
struct ArgReader<std::uint32_t> : JsonArgReader<std::uint32_t, ArgType::U32> {};
template <>
struct ArgReader<std::int64_t> : JsonArgReader<std::int64_t, ArgType::I64> {};
template <>
struct ArgReader<nlohmann::json> : JsonArgReader<nlohmann::json, ArgType::Any> {};

template <>
struct ArgReader<std::vector<std::string>> {
    static constexpr ArgType type = ArgType::Array;
    static tl::expected<std::vector<std::string>, std::string> read(const nlohmann::json& value) {
        std::vector<std::string> texts;
        for (const auto& item : value) {
            if (!item.is_string()) return tl::unexpected(std::string("must hold only texts"));
            texts.push_back(item.get<std::string>());
        }
        return texts;
    }
};

// An enumeration is read from the name of one of its values.
template <typename E>
requires WireEnumType<E> && std::is_enum_v<E>
struct ArgReader<E> {
    static constexpr ArgType type = ArgType::String;
    static tl::expected<E, std::string> read(const nlohmann::json& value) {
        const auto text = value.get<std::string>();
        if (const auto found = from_wire_name<E>(text)) return *found;
        return tl::unexpected(fmt::format("must be {}, not \"{}\"", wire_enum_choices<E>(), text));
    }
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <typename T>
struct ArgValue {
    using type = T;
};
template <typename T>
struct ArgValue<std::optional<T>> {
    using type = T;
};

// One argument: its key on the wire and the member of the handler's argument struct it fills.
// An std::optional member makes the argument optional (missing or null).
template <typename Struct, typename Member>
struct Field {
    std::string_view key;
    Member Struct::*member;
};

template <typename Struct, typename Member>
constexpr Field<Struct, Member> arg(std::string_view key, Member Struct::*member) {
    return {key, member};
}

namespace detail {

template <typename T>
std::optional<std::string> validate_object(const nlohmann::json& value) {
    auto read = ArgReader<T>::read(value);
    if (read) return std::nullopt;
    return std::move(read.error());
}

// The record, list or enumeration an argument holds, for the arguments whose JSON type does not
// say it.
template <typename Read>
constexpr TypeDescriber shape_of() {
    constexpr ArgType type = ArgReader<Read>::type;
    if constexpr (type == ArgType::Object || type == ArgType::Array || WireEnumType<Read>)
        return &describe_type<Read>;
    else
        return nullptr;
}

template <typename Member>
constexpr ArgSpec spec_of(std::string_view key) {
    using Read = typename ArgValue<Member>::type;
    using Reader = ArgReader<Read>;
    return ArgSpec{
        .key = key,
        .type = Reader::type,
        .presence = kIsOptional<Member> ? Presence::Optional : Presence::Required,
        .validate = Reader::type == ArgType::Object ? &validate_object<Read> : nullptr,
        .shape = shape_of<Read>(),
    };
}

// Checks one argument and reads it into its member; false after recording the rejection.
template <typename Struct, typename Member>
bool read_field(std::string_view command, const Field<Struct, Member>& field, const ArgSpec& spec,
                const nlohmann::json& args, Struct& out, std::string& rejection) {
    // An object's reader checks its shape itself, so that the record is parsed only once.
    auto checked = check_arg(command, spec, args, ShapeCheck::LeaveToCaller);
    if (!checked) {
        rejection = std::move(checked.error());
        return false;
    }
    const nlohmann::json& value = **checked;
    if (value.is_null() && spec.presence == Presence::Optional) return true;
    auto read = ArgReader<typename ArgValue<Member>::type>::read(value);
    if (!read) {
        rejection = arg_rejection(command, field.key, read.error());
        return false;
    }
    out.*field.member = std::move(*read);
    return true;
}

}  // namespace detail

// The arguments of one command, in declaration order, with the list the router and the command
// list show.
template <typename Struct, typename... Members>
struct ArgList {
    using Args = Struct;
    std::tuple<Field<Struct, Members>...> fields;
    std::array<ArgSpec, sizeof...(Members)> specs;
};

template <typename Struct, typename... Members>
constexpr ArgList<Struct, Members...> arg_list(Field<Struct, Members>... fields) {
    return {{fields...}, {detail::spec_of<Members>(fields.key)...}};
}

// The arguments of a window service that takes none; keys given anyway are ignored.
struct NoArgs {};
inline constexpr ArgList<NoArgs> kNoArgs{};

namespace detail {

// What a handler answers on success, taken from its return type Result<T>.
template <typename Returned>
struct Answer;
template <typename T>
struct Answer<Result<T>> {
    using type = T;
};
template <auto Run, typename... Params>
using AnswerOf = typename Answer<std::invoke_result_t<decltype(Run), Params...>>::type;

template <auto Run, typename... Args>
CommandResult run_to_wire(const Args&... args, AppContext& context) {
    TALIRO_TRY(auto answer, Run(args..., context));
    return to_wire(answer);
}

}  // namespace detail

// Checks a call's argument object against `List` and reads it into the argument struct; the
// rejection text when an argument is missing or does not fit.
template <const auto& List>
tl::expected<typename std::remove_cvref_t<decltype(List)>::Args, std::string> read_args(
    std::string_view command, const nlohmann::json& json) {
    if (auto rejection = check_args_object(command, json)) return tl::unexpected(*rejection);
    typename std::remove_cvref_t<decltype(List)>::Args args{};
    std::string rejection;
    const bool read = std::apply(
        [&](const auto&... field) {
            std::size_t index = 0;
            return (
                detail::read_field(command, field, List.specs[index++], json, args, rejection) &&
                ...);
        },
        List.fields);
    if (!read) return tl::unexpected(std::move(rejection));
    return args;
}

namespace detail {

template <const auto& List, auto Run>
tl::expected<BoundCall, std::string> bind(std::string_view command, const nlohmann::json& json) {
    TALIRO_TRY(auto read, read_args<List>(command, json));
    return BoundCall([args = std::move(read)](AppContext& context) {
        return run_to_wire<Run, typename std::remove_cvref_t<decltype(List)>::Args>(args, context);
    });
}

// Reads the arguments as the window would, then refuses the call: only the window answers it.
template <const auto& List>
tl::expected<BoundCall, std::string> bind_window_only(std::string_view command,
                                                      const nlohmann::json& json) {
    TALIRO_RETURN_IF_ERROR(read_args<List>(command, json));
    return BoundCall([command](AppContext&) -> CommandResult {
        return fail(
            ErrorKind::ValidationError,
            fmt::format("The command {} is only available in the application's window.", command));
    });
}

template <auto Run>
tl::expected<BoundCall, std::string> bind_without_args(std::string_view command,
                                                       const nlohmann::json& json) {
    if (auto rejection = check_args_object(command, json)) return tl::unexpected(*rejection);
    return BoundCall([](AppContext& context) { return run_to_wire<Run>(context); });
}

}  // namespace detail

// A command whose handler takes the argument struct of `List`. The handler returns Result<T>,
// where T is a wire type (see base/wire.hpp); the command list shows T as the command's result.
template <const auto& List, auto Run>
constexpr CommandSpec command(std::string_view name) {
    using Args = typename std::remove_cvref_t<decltype(List)>::Args;
    return {name, List.specs, &detail::bind<List, Run>,
            &describe_type<detail::AnswerOf<Run, const Args&, AppContext&>>};
}

// A command without arguments; keys given anyway are ignored.
template <auto Run>
constexpr CommandSpec command(std::string_view name) {
    return {name,
            {},
            &detail::bind_without_args<Run>,
            &describe_type<detail::AnswerOf<Run, AppContext&>>};
}

// One of the window's own services (dialogs, the browser, facts about the application): the
// window reads its arguments with `List` and answers an `Answer`; the router, and so `invoke`
// and `--headless`, refuse it with a TaliroError.
template <const auto& List, typename Answer>
constexpr CommandSpec window_service(std::string_view name) {
    return {name, List.specs, &detail::bind_window_only<List>, &describe_type<Answer>,
            Reach::WindowOnly};
}

}  // namespace taliro
