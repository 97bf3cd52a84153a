#!/usr/bin/env bash
# Builds everything and runs every test: the Release build with the plug-ins, the test host,
# the benchmarks and the unit and integration tests, then the unit tests each sanitizer guards
# under ThreadSanitizer and AddressSanitizer (tests/CMakeLists.txt says which and why).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VANTOREL_JOBS:-$(nproc)}"
# The tests spend much of their time waiting (for windows, child programs, servers and audio
# paced in real time), so twice as many run at once as there are build jobs.
test_jobs="${VANTOREL_TEST_JOBS:-$((2 * jobs))}"
export CCACHE_BASEDIR="$root"

# The plug-ins under test must never reach the network: their site root is a loopback port
# where nothing listens, so every service request is refused at once.
test_site_root="https://127.0.0.1:9"

configure_and_build() {
    local dir="$1"; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

main_build="$root/build/test-release"
configure_and_build "$main_build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_SITE_ROOT="$test_site_root"
ctest --test-dir "$main_build" --output-on-failure -j "$test_jobs"

for sanitizer in thread address; do
    dir="$root/build/test-$sanitizer"
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVANTOREL_SANITIZER="$sanitizer" -DVANTOREL_SITE_ROOT="$test_site_root" \
        -DVANTOREL_BUILD_PLUGINS=OFF -DVANTOREL_BUILD_TOOLS=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ASAN_OPTIONS="detect_leaks=1 halt_on_error=1" \
    UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
        ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" -L unit
done

echo "All tests passed."
