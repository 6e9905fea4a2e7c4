#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: in-process tests, then the same under
# AddressSanitizer and UndefinedBehaviorSanitizer for the decoders and the metafile player, ending with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build-test -j2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZORVAN_ASAN=ON >/dev/null
cmake --build build-asan -j2 --target tst_decode tst_metafile
(cd build-asan && ctest --output-on-failure -R "^(decode|metafile)$")
cd build-test && ctest --output-on-failure
