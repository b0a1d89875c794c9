#!/usr/bin/env bash
# Every test: the normal build, the fuzz targets for a bounded time, and the AddressSanitizer +
# UndefinedBehaviorSanitizer build, each test suite through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/build.sh build -DTAV_TESTS=ON
(cd build && ctest --output-on-failure -j2)

# Every fuzz target for a bounded time; a finding fails the run.
bash scripts/run-fuzz.sh

bash scripts/build.sh build-asan -DTAV_TESTS=ON -DTAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
