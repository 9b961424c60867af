# Builds under sanitizers, each configured in a build directory of its own:
#   TALIRO_SANITIZE=address;undefined  the test suites under AddressSanitizer and UBSan
#   TALIRO_SANITIZE=thread             the test suites under ThreadSanitizer
#   TALIRO_BUILD_FUZZERS=ON            only the core and its libFuzzer targets (clang)
set(TALIRO_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined, or thread")
option(TALIRO_BUILD_FUZZERS "Build only the core and its fuzz targets (needs clang)" OFF)

if(TALIRO_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang (CXX=clang++-14)")
    endif()
    # The core is instrumented for coverage; only the fuzz executables link libFuzzer's main.
    # Light optimisation and line tables only: quick to build, and enough for stack traces.
    set(TALIRO_SANITIZE "address;undefined")
    set(CMAKE_BUILD_TYPE Fuzz CACHE STRING "Build type" FORCE)
    set(CMAKE_CXX_FLAGS_FUZZ "-O1 -gline-tables-only")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The sanitizer builds of the test suites: light optimisation and line tables only, which builds
# in about half the time of RelWithDebInfo and still gives stack traces with lines.
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1")
set(CMAKE_C_FLAGS_SANITIZE "-O1 -g1")

if(TALIRO_SANITIZE)
    list(JOIN TALIRO_SANITIZE "," taliro_sanitizers)
    add_compile_options(-fsanitize=${taliro_sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${taliro_sanitizers})
    if("undefined" IN_LIST TALIRO_SANITIZE)
        # Undefined behaviour stops the run, so that a test or a fuzzer reports it as a failure.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
