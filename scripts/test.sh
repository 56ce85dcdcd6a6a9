#!/usr/bin/env bash
# Installs what is missing, builds Hoister with its tests and runs every test.
# HOISTER_BUILD_DIR and extra CMake arguments (HOISTER_CMAKE_ARGS) select other builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${HOISTER_BUILD_DIR:-build-tests}
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOISTER_BUILD_TESTS=ON ${HOISTER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
