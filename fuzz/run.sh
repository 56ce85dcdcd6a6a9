#!/usr/bin/env bash
# Builds the fuzz targets with clang in a build directory of their own and checks each one.
#
#   bash fuzz/run.sh [TARGET...]            the check CI runs: the same answer on every machine
#   bash fuzz/run.sh --explore [TARGET...]  open-ended search for new failing inputs
#
# The check replays every input of the target's seed corpus (fuzz/corpus/NAME/) and of its saved
# failures (fuzz/regressions/NAME/), then fuzzes a fixed number of inputs (HOISTER_FUZZ_RUNS,
# 20000 by default) from a fixed seed (HOISTER_FUZZ_SEED, 1) starting from a fresh corpus, so
# that a commit passes or fails the same way wherever it runs. --explore runs each target for
# HOISTER_FUZZ_SECONDS seconds (60 by default) from a random seed and keeps what it learns in the
# build directory between runs; a failing input it finds belongs in fuzz/regressions/NAME/ once
# its cause is fixed. Either mode fails on a crash, a sanitizer report or a broken property,
# printing the reproducer and the path of its file. HOISTER_FUZZ_BUILD_DIR names the build
# directory (build-fuzz by default); the arguments, if any, name the targets to run (profilerec,
# cipher, ...) instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=check
if [ "${1:-}" = "--explore" ]; then
    mode=explore
    shift
fi
seconds=${HOISTER_FUZZ_SECONDS:-60}
runs=${HOISTER_FUZZ_RUNS:-20000}
seed=${HOISTER_FUZZ_SEED:-1}
build=${HOISTER_FUZZ_BUILD_DIR:-build-fuzz}

# Debian's clang and its libFuzzer runtime, beside what the build needs (libssh-dev among it,
# for the known_hosts target), and llvm-symbolizer: without it a sanitizer report names no
# function, and a leak suppression by function name never matches.
bash scripts/deps.sh clang-14 libclang-rt-14-dev llvm-14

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

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ ! -x "$ASAN_SYMBOLIZER_PATH" ]; then
    echo "no llvm-symbolizer at $ASAN_SYMBOLIZER_PATH" >&2
    exit 1
fi
# The fixed runs go where the addresses lead: a comparison of pointers steers the mutations, and
# an order by address the code paths. Without address space randomisation they are the same in
# every run (a container may forbid turning it off; the run then says so and goes on without).
fixed=(setarch "$(uname -m)" -R)
if ! "${fixed[@]}" true 2>/dev/null; then
    echo "fuzz: address space randomisation cannot be turned off here; the runs may differ" >&2
    fixed=()
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

# Prints why the fuzzer stopped and every reproducer it left.
report() {
    local name=$1 binary=$2 log=$3 artifacts=$4 reproducer
    echo "FAIL $name: the fuzzer stopped on an input (log: $log)" >&2
    grep -E "broken property|ERROR: |runtime error|SUMMARY|Running: " "$log" | tail -n 6 |
        sed 's/^/  /' >&2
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
}

failed=0
passed=0
for name in "${targets[@]}"; do
    binary=$build/fuzz/fuzz_$name
    seeds=fuzz/corpus/$name
    regressions=fuzz/regressions/$name
    if [ ! -d "$seeds" ]; then
        echo "FAIL $name: no seed corpus $seeds" >&2
        failed=$((failed + 1))
        continue
    fi
    inputs=("$seeds")
    [ -d "$regressions" ] && inputs+=("$regressions")
    # New inputs go to the build directory; the tree keeps only the seeds and the regressions.
    corpus=$build/fuzz-corpus/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$name.log
    rm -rf "$artifacts"
    mkdir -p "$artifacts" "$(dirname "$log")"
    common=(-timeout=60 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
        -artifact_prefix="$artifacts/")
    if [ "$mode" = explore ]; then
        mkdir -p "$corpus"
        echo "fuzz_$name: exploring for $seconds s"
        if "$binary" -max_total_time="$seconds" "${common[@]}" "$corpus" "${inputs[@]}" \
            >"$log" 2>&1; then
            grep -E "^#[0-9]+.*DONE" "$log" | tail -n 1 | sed 's/^/  /'
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            report "$name" "$binary" "$log" "$artifacts"
            echo "  once fixed, keep it: cp REPRODUCER $regressions/" >&2
        fi
        continue
    fi
    # Every saved input on its own first, so that a failure names the file; then the fixed run
    # from an empty corpus of its own, which the previous run must not have grown.
    rm -rf "$corpus"
    mkdir -p "$corpus"
    files=()
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(find "${inputs[@]}" -type f -print0 | sort -z)
    echo "fuzz_$name: ${#files[@]} saved inputs, then $runs runs from seed $seed"
    if ! "$binary" "${common[@]}" "${files[@]}" >"$log" 2>&1; then
        failed=$((failed + 1))
        echo "FAIL $name: a saved input fails (log: $log)" >&2
        grep -E "broken property|ERROR: |runtime error|SUMMARY|Running: " "$log" | tail -n 6 |
            sed 's/^/  /' >&2
        continue
    fi
    # A fixed hash seed too: Qt's hashes otherwise order their entries anew in every process,
    # and the code paths the fuzzer steers by with them; no reload, which goes by the clock; no
    # mutations from compared values, which hold addresses.
    if QT_HASH_SEED=0 "${fixed[@]}" "$binary" -seed="$seed" -runs="$runs" -reload=0 -use_cmp=0 \
        "${common[@]}" "$corpus" "${inputs[@]}" >>"$log" 2>&1; then
        grep -E "^#[0-9]+.*DONE" "$log" | tail -n 1 | sed 's/^/  /'
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    report "$name" "$binary" "$log" "$artifacts"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
