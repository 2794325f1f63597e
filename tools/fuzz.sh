#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in a build directory of
# their own and runs each for a while, starting from the seeds kept in
# tests/fuzz/corpus/<target>.  What a run adds to the corpus stays in the
# build directory; a finding (a crash, a broken invariant, a leak) is saved
# there too and fails the run.
#
#   tools/fuzz.sh [BUILD_DIR] [SECONDS_PER_TARGET]   (make fuzz calls it)
#   FUZZ_TARGETS="fuzz_profile": only these
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (Debian package clang)" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAN_FUZZ=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target ${FUZZ_TARGETS:-fuzz_profile fuzz_burst}

# Absolute: a target may change its working directory.
mkdir -p "$build/findings" "$build/tmp"
build=$(cd "$build" && pwd)
failed=0
for target in ${FUZZ_TARGETS:-fuzz_profile fuzz_burst}; do
    seeds="$here/tests/fuzz/corpus/$target"
    work="$build/corpus/$target"
    mkdir -p "$work"
    log="$build/$target.log"
    echo "== $target, $seconds s (seeds $seeds, log $log)"
    # The platform of the burst path runs headless and reads no user files.
    if TMPDIR="$build/tmp" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$work" "$seeds" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        echo "   ${runs:-?} runs, no finding"
    else
        failed=1
        echo "   FINDING: $(grep -m1 -E '^==[0-9]+==ERROR|SUMMARY|^[a-z].*(lost|changed|release|touched|read back|crash)' "$log" || tail -1 "$log")"
        grep -o "Test unit written to .*" "$log" | sed 's/^/   /' || true
    fi
done
exit $failed
