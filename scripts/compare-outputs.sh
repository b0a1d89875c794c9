#!/usr/bin/env bash
# Runs tavfilter and tavfilter_pcl of two build trees over the same corpus (the samples, the test
# fixtures and generated jobs, each with a range of options, PPDs and printer option files) and
# reports every case whose standard output, standard error or exit status differs.
# Usage: scripts/compare-outputs.sh BEFORE-BUILD AFTER-BUILD   (run from the repository; needs
# gs and CUPS's pstops). Exit status 1 when any case differs.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
tools=$before
after=$(realpath "$2")
work=$(mktemp -d /tmp/tavcompare.XXXXXX)
trap 'rm -rf "$work"' EXIT
pstops="$(cups-config --serverbin)/filter/pstops"
export CUPS_SERVER=/nonexistent/cups.sock TAVOLEN_CREDENTIALS=$PWD/config/credentials.conf
export TAVOLEN_OPTION_ROOT=$work/opts TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/in" "$work/opts/root" "$work/opts/lp"
ppddir=$after/ppd
# Copies of the programs, so a rebuild while the comparison runs cannot mix them up.
for side in before after; do
  mkdir -p "$work/$side-build"
  cp "${!side}/tavfilter" "${!side}/tavfilter_pcl" "$work/$side-build/"
done
before=$work/before-build
after=$work/after-build

# PostScript inputs: as pstops writes them, plus the fixtures as they stand.
cp samples/report-pstops.ps tests/fixtures/*.ps "$work/in/"
python3 bench/make_text_job.py 12 60 > "$work/text.ps"
python3 bench/make_raster_doc.py 3 > "$work/mixed.ps"
for ppd in "$ppddir/tavc3520.ppd" tests/fixtures/tavolen-features.ppd; do
  tag=$(basename "$ppd" .ppd)
  for opts in "" "number-up=2" "Duplex=DuplexNoTumble Collate=True" "page-ranges=2-3"; do
    n=$(echo "$opts" | tr ' =,' '___')
    PPD=$ppd "$pstops" 1 root doc 2 "$opts" samples/report.ps > "$work/in/report-$tag-$n.ps" 2>/dev/null
    PPD=$ppd "$pstops" 1 root doc 1 "$opts" "$work/text.ps" > "$work/in/text-$tag-$n.ps" 2>/dev/null
  done
  PPD=$ppd "$pstops" 1 root doc 1 "" "$work/mixed.ps" > "$work/in/mixed-$tag.ps" 2>/dev/null
done

# Printer option files: root has one with plain values, lp one that asks for held print (both
# users exist, as the filters look them up); carol has none.
cat > "$work/opts/root/Office.cfg" <<'CFG'
CustomJobName=Quarterly
CustomAccountID=4711
CustomBox=Team;x
TMoirePrevention=True
EMailNotification=alice@example.org
cColBalCMYK=1,2,3,4
CustomWatermarkSet=Mine
CFG
code=$(echo 4711 | "$tools/tavcredentials" --settings "$TAVOLEN_CREDENTIALS" encrypt)
printf 'TCCollate1=Custom1\nPrivatePrint=1\nAccessCode=%s\n' "$code" > "$work/opts/lp/Office.cfg"

ps_options=(
  ""
  "Duplex=DuplexNoTumble"
  "Duplex=DuplexTumble ColorModel=Gray"
  "TCBooklet=Left"
  "Stpl=Left Pnch=TWO Scnt=3"
  "Wren=true Watermark=Draft"
  "Wren=true Wtxt=Custom.Hello\\ (world)"
  "TvCoverModeValue=1"
  "TvCoverModeValue=3 Duplex=DuplexNoTumble"
  "TvCoverModeValue=32"
  "Pins=On TvPageinsertValue=2 TvPageinsertNums=1,3-5"
  "TvIntLvValue=1"
  "InputSlot=Tray2 MediaType=Plain"
  "ColorModel=Gray Madj=true Malt=5"
  "Coll=True TCEcoprint=ON"
  "CustomJobName=Fuzz Cabt=3 Cact=2"
  "TvManagment=MG1 ManagementCodeValue=8 JobDate=true"
)

differ=0
cases=0
compare() {  # name, then the command with @BUILD@ standing for the build tree
  local name=$1; shift
  local side
  for side in before after; do
    local build=${!side}
    local args=("${@//@BUILD@/$build}")
    set +e
    "${args[@]}" > "$work/$side.out" 2> "$work/$side.err" < /dev/null
    echo $? > "$work/$side.rc"
    set -e
  done
  cases=$((cases + 1))
  local f
  for f in out err rc; do
    if ! cmp -s "$work/before.$f" "$work/after.$f"; then
      echo "DIFFERS ($f): $name"
      differ=$((differ + 1))
      break
    fi
  done
}

for input in "$work"/in/*.ps; do
  for ppd in "$ppddir/tavc3520.ppd" tests/fixtures/tavolen-features.ppd tests/fixtures/tavolen-ps.ppd; do
    for opts in "${ps_options[@]}"; do
      for user in root lp carol; do
        compare "tavfilter $(basename "$input") $(basename "$ppd") [$opts] $user" \
          env PPD="$ppd" bash -c 'exec -a Office "$@"' queue @BUILD@/tavfilter 7 "$user" "Report" 2 "$opts" "$input"
      done
    done
  done
done

# Raster inputs: the sample and the mixed document rendered by Ghostscript as CUPS raster.
for doc in samples/report.ps "$work/mixed.ps"; do
  for dev in "-dcupsColorSpace=3 -dcupsBitsPerColor=1" "-dcupsColorSpace=3 -dcupsBitsPerColor=8" \
             "-dcupsColorSpace=0 -dcupsBitsPerColor=8"; do
    n=$(basename "$doc" .ps)-$(echo "$dev" | tr -dc '0-9')
    # shellcheck disable=SC2086
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=cups -r600 -sPAPERSIZE=a4 $dev -sOutputFile="$work/in/$n.ras" "$doc"
  done
done
raster_options=(
  ""
  "Duplex=DuplexNoTumble"
  "Stpl=Left Pnch=TWO Scnt=3"
  "TCBooklet=Left FldA=True"
  "Collate=True copies=2"
  "ColorModel=Gray Cabt=3 Cact=2"
  "JobName=Report TvManagment=MG1 ManagementCodeValue=8 JobDate=true"
  "TvUserLoginIDValue=0011 TvUserLoginPasswordValue='a b' AccessCode=12"
  "InputSlot=Tray2 MediaType=Plain Resolution=600dpi"
  "TCEcoprint=ON Colorreprod=Black"
)
for input in "$work"/in/*.ras; do
  for ppd in "$ppddir/tavm4020.ppd" "$ppddir/tavm3540.ppd" tests/fixtures/tavolen-raster.ppd; do
    for opts in "${raster_options[@]}"; do
      for user in root lp carol; do
        compare "tavfilter_pcl $(basename "$input") $(basename "$ppd") [$opts] $user" \
          env PPD="$ppd" bash -c 'exec -a Office "$@"' queue @BUILD@/tavfilter_pcl 7 "$user" "Report" 1 "$opts" "$input"
      done
    done
  done
done

echo "$cases cases, $differ differ"
[ "$differ" -eq 0 ]
