#!/usr/bin/env bash
# Dumps the printer attributes tavolen-printer-app announces for each model (Get-Printer-Attributes,
# all groups), so that two builds can be compared: values that change from run to run (times,
# UUIDs, ports, addresses, counters) are replaced by placeholders.
# Usage (as root, as the server is started): scripts/dump-printer-attributes.sh APP-BINARY PPD-DIR
#   [SERVER-OPTIONS]; the dump goes to standard output. SERVER-OPTIONS defaults to "no-tls";
#   "" starts the server as the README does.
set -euo pipefail
app=$(realpath "$1")
ppds=$(realpath "$2")
options=${3-no-tls}
work=$(mktemp -d /tmp/tavattrs.XXXXXX)
chmod 755 "$work"
chown lp "$work"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export SNAP_COMMON=$work TMPDIR=$work HOME=$work TAVOLEN_PPD_DIR=$ppds CUPS_SERVER=/nonexistent/cups.sock
args=(server -o "server-port=$port" -o "log-file=$work/app.log")
[ -n "$options" ] && args+=(-o "server-options=$options")
"$app" "${args[@]}" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -S "$work/tavolen-printer-app$(id -u lp).sock" ] && break; sleep 0.2; done
for model in tavc3520 tavm4020 tavm3540; do
  install -o lp -m 600 /dev/null "$work/$model.out"
  "$app" add -d "$model" -m "$model" -v "file://$work/$model.out" > /dev/null
done
cat > "$work/get.test" <<'TEST'
{
 OPERATION Get-Printer-Attributes
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR keyword requested-attributes all,media-col-database
 STATUS successful-ok
}
TEST
sleep 1
for model in tavc3520 tavm4020 tavm3540; do
  echo "== $model"
  ipptool -tv "ipp://localhost:$port/ipp/print/$model" "$work/get.test" |
    sed -n '/Get-Printer-Attributes:/,$p' | grep ' = ' |
    sed -E -e "s/:$port\\b/:PORT/g" -e 's/urn:uuid:[0-9a-f-]+/urn:uuid:UUID/g' \
      -e 's/^( *(printer-up-time|printer-current-time|printer-config-change-time|printer-state-change-time|printer-config-change-date-time|printer-state-change-date-time|printer-impressions-completed|queued-job-count|printer-id) \([^)]*\) = ).*/\1VALUE/' |
    sort
done
