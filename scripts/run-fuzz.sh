#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for FUZZ_SECONDS (default 20)
# from its seed corpus under tests/fuzz/corpus/. Any finding fails the run and is kept in
# build-fuzz/findings/ for a regression test. The default keeps the test command short (eight
# targets: the fuzzing alone was 8 of its minutes at 60 s each): every run replays the seeds and
# mutates for a while; longer campaigns are run by hand (FUZZ_SECONDS=600).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DTAV_FUZZ=ON -DTAV_SANITIZE=ON -DTAV_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
findings=build-fuzz/findings
mkdir -p "$findings"
status=0
for target in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds=tests/fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  # libcups allocates a page's line buffer at the size its header states (up to 4 GiB) before
  # the filter can refuse the header. Allocations over 1 GiB fail as they would on a print server
  # with a memory limit, and libcups copes with that; a huge allocation of our own then fails
  # with a crash, still a finding.
  if ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024 \
     "$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/$name-" "$work" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} \
       >"$findings/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -aE '^Done' "$findings/$name.log" | tail -1)"
  else
    echo "fuzz $name: FINDING"; tail -40 "$findings/$name.log"; status=1
  fi
  rm -rf "$work"
done
exit $status
