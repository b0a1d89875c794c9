#!/usr/bin/env bash
# Peak memory of tavfilter's page engine on a 1 GB document: covers with a sheet inserted every
# ten pages, and printed interleaving (which copies every page back from the spool, so it holds
# no page), each next to the same job without sheet handling; then printed interleaving of a
# document of two 250 MB pages. The documents go to /tmp and are removed afterwards.
# Usage: bench/page_engine_memory.sh [build-dir]   (run from the repository; needs GNU time)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /tmp/tavengine.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CUPS_SERVER=/nonexistent/cups.sock TAVOLEN_CREDENTIALS=config/credentials.conf TMPDIR="$work"
export PPD=samples/tavolen-sample.ppd

python3 bench/make_text_job.py 10600 8000 > "$work/job1g.ps"
echo "document: $(du -h "$work/job1g.ps" | cut -f1), 10600 pages"

covers="TvCoverModeValue=9 TvCovermodeRadioButtonState=2 Pins=On TvPageinsertValue=0"
covers+=" TvPageinsertNums=10,20,30,40,50,60,70,80,90,100"
interleave="TvIntLvValue=2"

run() {  # name options document -> peak RSS and wall time
  local name=$1 options=$2 document=$3 stats
  stats=$(/usr/bin/time -f '%M %e' "$build/tavfilter" 1 bench bench 1 "$options" "$document" 2>&1 >/dev/null | tail -1)
  printf '%-36s peak RSS %6s KB   %6s s\n' "$name" ${stats}
}
run "plain copy (no sheet handling)" "" "$work/job1g.ps"
run "covers + inserts every 10 pages" "$covers" "$work/job1g.ps"
run "printed interleaving" "$interleave" "$work/job1g.ps"
rm -f "$work/job1g.ps"

python3 bench/make_text_job.py 2 20000000 > "$work/bigpages.ps"
echo "document: $(du -h "$work/bigpages.ps" | cut -f1), 2 pages"
run "plain copy, 250 MB pages" "" "$work/bigpages.ps"
run "printed interleaving, 250 MB pages" "$interleave" "$work/bigpages.ps"
