#!/usr/bin/env bash
# Builds the fuzz targets with clang in a build directory of their own and runs each one for
# HOISTER_FUZZ_SECONDS seconds (60 by default), starting from its seed corpus in fuzz/corpus/.
# Fails on a crash, a sanitizer report or a broken property, printing the reproducer and the
# path of its file. HOISTER_FUZZ_BUILD_DIR names the build directory (build-fuzz by default);
# the arguments, if any, name the targets to run (profilerec, cipher, ...) instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${HOISTER_FUZZ_SECONDS:-60}
build=${HOISTER_FUZZ_BUILD_DIR:-build-fuzz}

# Debian's clang and its libFuzzer runtime, beside what the build needs (libssh-dev among it,
# for the known_hosts target).
bash scripts/deps.sh clang-14 libclang-rt-14-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DHOISTER_FUZZ=ON -DHOISTER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target hoister_fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "$build"/fuzz/fuzz_*; do
        [ -f "$binary" ] && [ -x "$binary" ] && targets+=("${binary##*/fuzz_}")
    done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target was built" >&2; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
failed=0
passed=0
for name in "${targets[@]}"; do
    binary=$build/fuzz/fuzz_$name
    seeds=fuzz/corpus/$name
    if [ ! -d "$seeds" ]; then
        echo "FAIL $name: no seed corpus $seeds" >&2
        failed=$((failed + 1))
        continue
    fi
    # New inputs go to the build directory; the tree keeps only the seeds.
    corpus=$build/fuzz-corpus/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$name.log
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    echo "fuzz_$name: $seconds s"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1; then
        grep -E "^#[0-9]+.*DONE" "$log" | tail -n 1 | sed 's/^/  /'
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    echo "FAIL $name: the fuzzer stopped on an input (log: $log)" >&2
    grep -E "broken property|ERROR: |runtime error|SUMMARY" "$log" | head -n 5 | sed 's/^/  /' >&2
    for reproducer in "$artifacts"/*; do
        [ -f "$reproducer" ] || continue
        echo "  reproducer: $reproducer" >&2
        if [ -s "$reproducer" ]; then
            echo "  its bytes:" >&2
            od -A d -c "$reproducer" | head -n 40 | sed 's/^/    /' >&2
        else
            echo "  its bytes: none (the empty input)" >&2
        fi
        echo "  run it again: $binary $reproducer" >&2
    done
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
