#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: in-process tests, then the same under
# AddressSanitizer and UndefinedBehaviorSanitizer (leaks reported too) for the decoders, the
# metafile player, the windows and the full-screen view, ending with ctest's summary.
# ZORVAN_MODEL_WALKS sets how many random walks the model test takes (200 here, 40 under the
# sanitizers).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build-test -j2
sanitized="decode metafile picture fullscreen shell view"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZORVAN_ASAN=ON >/dev/null
cmake --build build-asan -j2 --target $(printf 'tst_%s ' $sanitized)
(cd build-asan && ZORVAN_MODEL_WALKS=${ZORVAN_MODEL_WALKS:-40} \
    ctest --output-on-failure -R "^($(echo $sanitized | tr ' ' '|'))$")
cd build-test && ctest --output-on-failure
