#!/bin/sh
# Builds the engine benchmarks in release mode and runs them: the collection of 100,000 files in
# 1,000 directories beside find, and a 2,000-file run against the loopback FTP server.
#   bench/engine/run.sh [build directory]       default: build-bench-engine in the source root
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench-engine}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target benchcollect benchrun
echo "== collection"
"$build/benchcollect" 100000 1000
echo "== run against the loopback FTP server"
"$build/benchrun" 2000 20
