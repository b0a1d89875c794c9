#!/usr/bin/env bash
# tavfilter against CUPS's pstops on the same 200 MB pstops-produced job, stdout into a pipe as
# under cupsd; then peak memory on that job and on a 1 GB one. Needs hyperfine and GNU time.
# Usage: bench/tavfilter_speed.sh [build-dir]   (run from the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /tmp/tavbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
pstops="$(cups-config --serverbin)/filter/pstops"
ppd=samples/tavolen-sample.ppd
export CUPS_SERVER=/nonexistent/cups.sock TAVOLEN_CREDENTIALS=config/credentials.conf TMPDIR="$work"

python3 bench/make_text_job.py 2000 8000 > "$work/doc.ps"
PPD=$ppd "$pstops" 1 bench bench 1 "" "$work/doc.ps" > "$work/job200.ps" 2>/dev/null
rm "$work/doc.ps"
echo "job: $(du -h "$work/job200.ps" | cut -f1)"

PPD=$ppd hyperfine -w 1 -r 5 -N \
  -n pstops "sh -c 'PPD=$ppd exec $pstops 1 bench bench 1 \"\" $work/job200.ps | cat >/dev/null'" \
  -n tavfilter "sh -c 'PPD=$ppd exec $build/tavfilter 1 bench bench 1 \"\" $work/job200.ps | cat >/dev/null'"

rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
echo "peak RSS, 200 MB job: tavfilter $(PPD=$ppd rss $build/tavfilter 1 bench bench 1 '' "$work/job200.ps") KB," \
     "pstops $(PPD=$ppd rss "$pstops" 1 bench bench 1 '' "$work/job200.ps") KB"
for i in 1 2 3 4 5; do cat "$work/job200.ps"; done > "$work/job1g.ps"
rm "$work/job200.ps"
echo "peak RSS, 1 GB job: tavfilter $(PPD=$ppd rss $build/tavfilter 1 bench bench 1 '' "$work/job1g.ps") KB"
