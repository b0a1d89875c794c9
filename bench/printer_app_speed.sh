#!/usr/bin/env bash
# The same PDF through a private cupsd twice, side by side in one hyperfine call: A through a
# driverless queue ("lpadmin -m everywhere") to tavolen-printer-app's Finisher, B through the
# tavm4020 PPD queue (CUPS's own Ghostscript filter, then tavfilter_pcl). Both print at 600 dpi,
# the model's normal resolution; each run is "lp" until the scheduler has finished the job, so
# the driverless route includes the application's whole job. Then the application's peak memory.
# Pages: 20 A4 pages of text. The devices are files in the scratch directory.
# Usage: bench/printer_app_speed.sh [build-dir]   (run from the repository as root: cupsd)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/tavappbench.XXXXXX)
chmod 0755 "$work"
server= cupsd=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; [ -n "$cupsd" ] && kill "$cupsd" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; }

python3 bench/make_text_job.py 20 60 > "$work/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$work/doc.pdf" "$work/doc.ps"

# The application, as the lp user its root start becomes.
mkdir -p "$work/app/out" && : > "$work/app/out/Finisher.prn" && chown -R lp:lp "$work/app"
app_port=$(free_port)
env CUPS_SERVER=/nonexistent/cups.sock TAVOLEN_CREDENTIALS=$PWD/config/credentials.conf \
    TAVOLEN_OPTION_ROOT=$work/options SNAP_COMMON=$work/app TMPDIR=$work/app HOME=$work/app \
    TAVOLEN_PPD_DIR=$build/ppd \
    "$build/tavolen-printer-app" server -o server-port="$app_port" -o server-options=no-tls -o log-level=error \
    -o log-file="$work/app/app.log" &
server=$!
wait_port "$app_port"
env SNAP_COMMON=$work/app TMPDIR=$work/app HOME=$work/app TAVOLEN_PPD_DIR=$build/ppd \
    "$build/tavolen-printer-app" add -d Finisher -m tavm4020 -v "file://$work/app/out/Finisher.prn"

# A private scheduler: the system's programs and data, this build's tavfilter_pcl.
serverbin=$(cups-config --serverbin)
for d in conf conf/ppd spool spool/tmp cache state logs out serverbin/filter; do mkdir -p "$work/cups/$d"; done
chmod -R 0755 "$work/cups" && chmod 01777 "$work/cups/spool/tmp" && chmod 0777 "$work/cups/out"
for d in backend daemon notifier cgi-bin; do ln -s "$serverbin/$d" "$work/cups/serverbin/$d"; done
for f in "$serverbin"/filter/*; do ln -s "$f" "$work/cups/serverbin/filter/"; done
ln -sf "$build/tavfilter_pcl" "$work/cups/serverbin/filter/tavfilter_pcl"
cups_port=$(free_port)
cat > "$work/cups/conf/cups-files.conf" <<CONF
ServerRoot $work/cups/conf
ServerBin $work/cups/serverbin
RequestRoot $work/cups/spool
TempDir $work/cups/spool/tmp
CacheDir $work/cups/cache
StateDir $work/cups/state
AccessLog $work/cups/logs/access_log
ErrorLog $work/cups/logs/error_log
PageLog $work/cups/logs/page_log
Printcap $work/cups/printcap
FileDevice Yes
CreateSelfSignedCerts no
User lp
Group lp
SystemGroup root
SetEnv TAVOLEN_OPTION_ROOT $work/options
SetEnv TAVOLEN_CREDENTIALS $PWD/config/credentials.conf
CONF
cat > "$work/cups/conf/cupsd.conf" <<CONF
LogLevel warn
Listen 127.0.0.1:$cups_port
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
/usr/sbin/cupsd -f -c "$work/cups/conf/cupsd.conf" -s "$work/cups/conf/cups-files.conf" &
cupsd=$!
wait_port "$cups_port"
export CUPS_SERVER=127.0.0.1:$cups_port
lpadmin -p Driverless -E -v "ipp://localhost:$app_port/ipp/print/Finisher" -m everywhere
lpadmin -p Ppd -E -v "file://$work/cups/out/Ppd.prn" -P "$build/ppd/tavm4020.ppd" -o Resolution-default=600dpi

# One job through a queue, waited for until the scheduler no longer lists it.
cat > "$work/print.sh" <<'SH'
#!/bin/sh
lp -d "$1" "$2" >/dev/null || exit 1
while lpstat -W not-completed -o "$1" | grep -q .; do sleep 0.05; done
SH
chmod +x "$work/print.sh"
"$work/print.sh" Driverless "$work/doc.pdf"
grep -q 'RESOLUTION=600' "$work/app/out/Finisher.prn" || { echo "the driverless job is not at 600 dpi" >&2; exit 1; }
"$work/print.sh" Ppd "$work/doc.pdf"
grep -q 'RESOLUTION=600' "$work/cups/out/Ppd.prn" || { echo "the PPD job is not at 600 dpi" >&2; exit 1; }
echo "A: driverless queue -> tavolen-printer-app; B: tavm4020 PPD queue; 20 pages at 600 dpi"
hyperfine -N -w 1 -r 5 -n driverless "$work/print.sh Driverless $work/doc.pdf" -n ppd "$work/print.sh Ppd $work/doc.pdf"
echo "application peak RSS after the runs: $(grep VmHWM /proc/$server/status | tr -s ' \t' ' ')"
