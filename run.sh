#!/usr/bin/env bash
# Sets up, builds (Release) and starts Zorvan with the pictures given as arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j2 --target zorvan
exec build/src/zorvan "$@"
