#pragma once

#include <utility>

#include <tl/expected.hpp>

// Early returns for functions that answer a tl::expected: a failed step's error becomes the
// function's own error, unchanged, and the happy path stays flat. Where an error is turned into
// another one or given context, the return is written out instead.

#define TALIRO_TRY_JOIN_(a, b) a##b
#define TALIRO_TRY_NAME_(line) TALIRO_TRY_JOIN_(taliro_try_, line)

// Declares `declaration` (`auto name`) with the value of the expected `...`, or assigns it to an
// existing variable (`name`); returns the error instead when there is no value. It expands to
// several statements, so it stands where a declaration may stand, never as the body of an
// unbraced `if`; one per line.
#define TALIRO_TRY(declaration, ...)                                            \
    auto TALIRO_TRY_NAME_(__LINE__) = (__VA_ARGS__);                            \
    if (!TALIRO_TRY_NAME_(__LINE__))                                            \
        return ::tl::unexpected(std::move(TALIRO_TRY_NAME_(__LINE__)).error()); \
    declaration = std::move(*TALIRO_TRY_NAME_(__LINE__))

// Returns the error of the expected `...`, whose value, if it has one, is not needed.
#define TALIRO_RETURN_IF_ERROR(...)                                       \
    do {                                                                  \
        if (auto taliro_try_step_ = (__VA_ARGS__); !taliro_try_step_)     \
            return ::tl::unexpected(std::move(taliro_try_step_).error()); \
    } while (false)
