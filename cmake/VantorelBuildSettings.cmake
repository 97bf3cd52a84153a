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

# Turns the warnings on for our sources inside a target that also compiles JUCE's modules.
function(vantorel_warn_sources target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${VANTOREL_WARNING_FLAGS}")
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
