#!/usr/bin/env bash
# Builds the Debian package hoister_<version>_<arch>.deb in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOISTER_BUILD_TESTS=OFF >/dev/null
cmake --build build-package
(cd build-package && cpack -G DEB)
ls build-package/hoister_*.deb
