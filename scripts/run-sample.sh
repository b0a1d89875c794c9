#!/usr/bin/env bash
# The main job: tavfilter turns the bundled pstops-produced sample into a printer-ready file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DTAV_TESTS=OFF >/dev/null

mkdir -p out
# No scheduler is asked for the PPD: the sample's own PPD stands in, as under cupsfilter.
CUPS_SERVER=/nonexistent/cups.sock \
PPD=samples/tavolen-sample.ppd \
TAVOLEN_CREDENTIALS=config/credentials.conf \
  ./build/tavfilter 42 "$(id -un)" "Quarterly report" 1 "Duplex=DuplexNoTumble" \
  samples/report-pstops.ps > out/report.prn
echo "Printer-ready job written to $(pwd)/out/report.prn ($(wc -c < out/report.prn) bytes)"
