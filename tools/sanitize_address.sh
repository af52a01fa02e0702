#!/usr/bin/env bash
# Builds the plug-ins, tools and tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the test suite there. Any report fails the test that caused it, except
# the reports from inside JUCE listed, one reason each, in tools/ubsan_suppressions.txt.
#   tools/sanitize_address.sh                  the whole suite
#   tools/sanitize_address.sh -R Link          ctest arguments pass through
# Environment: JOBS (default 3).
set -euo pipefail
# -O1: builds much faster than the release -O3 and keeps the reports' stacks readable.
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}
# The bounds check recovers so that a listed JUCE report can be passed over; halt_on_error below
# still ends the run at any other one. GCC's "undefined" leaves out float-to-integer overflow
# ((int) NaN, an index worked out from a NaN): it is asked for by name, and never recovers.
san="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow"
san="$san -fsanitize-recover=bounds -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROBE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow"
cmake --build build-asan -j"$jobs"
# Leaks are not checked: JUCE keeps process-wide singletons (fonts, message manager) to the end.
# Reports go to files, one per process and named after its program: a forked child's, or one that
# ended with _exit(), changes no exit status, yet fails the run like any other. A death test that
# expects a report sends it to its own stderr instead.
reports="$PWD/build-asan/reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:check_initialization_order=1:log_path=$reports/asan:log_exe_name=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="suppressions=$PWD/tools/ubsan_suppressions.txt:print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1:${UBSAN_OPTIONS:-}"
cd build-asan
status=0
ctest -j"$jobs" --timeout 1800 --output-on-failure "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
    for f in "$reports"/*; do
        echo "==== $f"
        cat "$f"
    done
    echo "Address or undefined-behaviour reports: $(ls "$reports" | wc -l) file(s) in $reports" >&2
    status=1
fi
exit "$status"
