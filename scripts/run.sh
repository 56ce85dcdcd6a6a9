#!/usr/bin/env bash
# Installs what is missing, builds Hoister and starts it. Arguments are passed to Hoister.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOISTER_BUILD_TESTS=OFF >/dev/null
cmake --build build --target hoister hoister-windows
exec build/src/app/hoister "$@"
