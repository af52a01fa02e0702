#!/usr/bin/env bash
# Builds the plug-ins, tools and tests with ThreadSanitizer in build-tsan/ and runs the test suite
# there. A report fails the test that caused it; reports from inside JUCE or the C library that are
# not ours to fix are listed, one reason each, in tools/tsan_suppressions.txt.
#   tools/sanitize_thread.sh                   the whole suite (slow: run a part with -R while working)
#   tools/sanitize_thread.sh -R 'Link|Key'     ctest arguments pass through
#   TARGETS=vocal_tests tools/sanitize_thread.sh -R 'Take|Auto'   build only those programs
# Environment: JOBS (default 3), TARGETS (default all).
set -euo pipefail
# -O1: builds much faster than the release -O3 and keeps the reports' stacks readable.
cd "$(dirname "$0")/.."
jobs=${JOBS:-3}
san="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROBE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
# shellcheck disable=SC2086
cmake --build build-tsan -j"$jobs" ${TARGETS:+--target $TARGETS}
# Reports go to files, one per process and named after its program: a forked child's, or one that
# ended with _exit(), changes no exit status, yet fails the run like any other.
reports="$PWD/build-tsan/reports"
rm -rf "$reports" && mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan_suppressions.txt:second_deadlock_stack=1:halt_on_error=0:log_path=$reports/tsan:log_exe_name=1:${TSAN_OPTIONS:-}"
cd build-tsan
status=0
ctest -j"$jobs" --timeout 3600 --output-on-failure "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
    for f in "$reports"/*; do
        echo "==== $f"
        cat "$f"
    done
    echo "ThreadSanitizer reports: $(ls "$reports" | wc -l) file(s) in $reports" >&2
    status=1
fi
exit "$status"
