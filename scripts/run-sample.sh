#!/usr/bin/env bash
# The main job: the bundled sample PDF printed through the real CUPS filter chain with cupsfilter
# and the shipped PPDs: pdftopdf, pdftops, pstops, then tavfilter for the colour model; the
# cups-filters raster chain, then tavfilter_pcl for a monochrome model. The printer-ready files
# land in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DTAV_TESTS=OFF >/dev/null

out=$(pwd)/out
mkdir -p "$out"

# cupsfilter runs the filters a PPD names from its ServerBin; a private one holds the system's
# filters plus ours, so nothing has to be installed.
serverbin=$(mktemp -d)
trap 'rm -rf "$serverbin"' EXIT
mkdir "$serverbin/filter"
ln -s "$(cups-config --serverbin)"/filter/* "$serverbin/filter/"
printf 'ServerBin %s\n' "$serverbin" > "$serverbin/cups-files.conf"

# print PPD OUTPUT OPTION...: one job through cupsfilter, its log beside the output.
print() {
  local ppd=$1 output=$2
  shift 2
  local options=()
  for option in "$@"; do options+=(-o "$option"); done
  if ! cupsfilter -c "$serverbin/cups-files.conf" -p "build/ppd/$ppd" -m printer/tavolen -e \
      -t "Quarterly report" "${options[@]}" samples/report.pdf > "$out/$output" 2> "$out/$output.log"; then
    echo "cupsfilter failed for $ppd; see $out/$output.log" >&2
    exit 1
  fi
  echo "Printer-ready job written to $out/$output ($(wc -c < "$out/$output") bytes; log: $output.log)"
}

ln -sf "$(pwd)/build/tavfilter" "$serverbin/filter/tavfilter"
# poppler's pdftops, as the README sets up the queue: the watermark hooks its page ends.
print tavc3520.ppd report-c3520.prn pdftops-renderer=pdftops Duplex=DuplexNoTumble Wren=True Wtxt=Draft

ln -sf "$(pwd)/build/tavfilter_pcl" "$serverbin/filter/tavfilter_pcl"
print tavm4020.ppd report-m4020.pcl Duplex=DuplexNoTumble Stpl=Front
