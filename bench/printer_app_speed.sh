#!/usr/bin/env bash
# A monochrome model's raster job through tavolen-printer-app (ipptool streams PWG raster; PAPPL
# answers once the job has printed) next to the same pages through tavfilter_pcl as CUPS would run
# it, paired in one farm-bench call; then the server's peak memory. Pages: 20 A4 pages of text
# at 600 dpi, 8-bit grey, so both halftone the same rows. The device is /dev/null.
# Usage: bench/printer_app_speed.sh [build-dir]   (run from the repository, as root or any user)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/tavappbench.XXXXXX)
chmod 0755 "$work"
[ "$(id -u)" = 0 ] && chown lp:lp "$work"   # root's server runs as lp
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export CUPS_SERVER=/nonexistent/cups.sock TAVOLEN_CREDENTIALS=$PWD/config/credentials.conf \
       TAVOLEN_OPTION_ROOT=$work/options SNAP_COMMON=$work TMPDIR=$work HOME=$work \
       TAVOLEN_PPD_DIR=$build/ppd

python3 bench/make_text_job.py 20 60 > "$work/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 -r600 \
   -sPAPERSIZE=a4 -sOutputFile="$work/pages.pwg" "$work/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -dcupsColorSpace=3 -dcupsBitsPerColor=8 -dcupsCompression=2 \
   -r600 -sPAPERSIZE=a4 -sOutputFile="$work/pages.ras" "$work/doc.ps"
echo "pages: PWG raster $(du -h "$work/pages.pwg" | cut -f1), CUPS raster $(du -h "$work/pages.ras" | cut -f1)"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tavolen-printer-app" server -o server-port="$port" -o server-options=no-tls -o log-level=error \
  -o log-file="$work/app.log" &
server=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$build/tavolen-printer-app" add -d Finisher -m tavm4020 -v file:///dev/null
cat > "$work/print.test" <<'TEST'
{
 OPERATION Print-Job
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR name requesting-user-name bench
 ATTR mimeMediaType document-format image/pwg-raster
 GROUP job-attributes-tag
 ATTR keyword media iso_a4_210x297mm
 ATTR resolution printer-resolution 600dpi
 FILE $filename
 STATUS successful-ok
}
TEST
farm-bench -n 5 --timeout 600 \
  --vs "sh -c 'PPD=$build/ppd/tavm4020.ppd exec $build/tavfilter_pcl 1 bench bench 1 \"Resolution=600dpi PageSize=A4\" $work/pages.ras >/dev/null 2>&1'" \
  -- ipptool -f "$work/pages.pwg" "ipp://127.0.0.1:$port/ipp/print/Finisher" "$work/print.test"
echo "server peak RSS after the runs: $(grep VmHWM /proc/$server/status | tr -s ' \t' ' ')"
