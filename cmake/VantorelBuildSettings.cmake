# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Warnings for our own code only; JUCE's sources get JUCE's defaults.
set(VANTOREL_WARNING_FLAGS -Wall -Wextra)
add_library(vantorel_warnings INTERFACE)
target_compile_options(vantorel_warnings INTERFACE ${VANTOREL_WARNING_FLAGS})

# Our JUCE-side sources spend most of their compile time parsing JUCE's headers, so each target
# compiles its own sources in batches (a unity build): a batch parses them once. Any two sources of
# a target may share a batch, so the names in a source's anonymous namespace are unique within its
# target. The plain C++ engines stay file by file: their AVX2 sources set the instruction set for
# the rest of their translation unit.
set(VANTOREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch in our JUCE-side targets (0: one batch per target)")
function(vantorel_compile_in_batches)
    set_target_properties(${ARGN} PROPERTIES
        UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${VANTOREL_UNITY_BATCH_SIZE})
endfunction()

# The plug-ins must load on any x86-64 and keep their non-finite handling: no -march=native,
# no -mavx2 and no -ffast-math anywhere. Code that wants AVX2 uses target attributes.
add_library(vantorel_codegen INTERFACE)
target_compile_options(vantorel_codegen INTERFACE $<$<CONFIG:Release>:-O3>)

if(VANTOREL_SANITIZER STREQUAL "thread")
    set(VANTOREL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer -g)
elseif(VANTOREL_SANITIZER STREQUAL "address")
    set(VANTOREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -g)
elseif(NOT VANTOREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VANTOREL_SANITIZER must be thread, address or empty")
endif()

if(VANTOREL_SANITIZER_FLAGS)
    if(VANTOREL_BUILD_PLUGINS)
        message(FATAL_ERROR "Sanitizer builds are for the unit tests: set VANTOREL_BUILD_PLUGINS=OFF")
    endif()
    add_compile_options(${VANTOREL_SANITIZER_FLAGS})
    add_link_options(${VANTOREL_SANITIZER_FLAGS})
    # Coming after the build type's flags, these win: line tables are all a sanitizer report
    # needs to name functions and lines, and at -O1 the sanitized build compiles in about half
    # the time of -O2 with full debug information (the sanitizers' own advice is -O1).
    add_compile_options(-O1 -g1)
    # Sanitized code runs many times slower: tests stretch their waits for windows and servers.
    add_compile_definitions(VANTOREL_SANITIZED=1)
endif()

if(VANTOREL_SANITIZER STREQUAL "address")
    # The sanitizers' tables of globals and checks hold millions of addresses: a position-
    # independent test program spends seconds relocating them each time it starts, once per test.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
