#!/usr/bin/env bash
# The installed suite at work: the host build installed by its install rules
# (`cmake --install`, prefix /usr as in the package) into a staging root in
# the build tree, then run from its installed paths inside the sandbox runner:
# the staging root's /usr laid over the machine's (an overlay), its /etc/hvrad
# copied into the sandbox's own. Around it the demo plant (scripts/demo-plant:
# knxd on a dummy bus, lighttpd serving the installed cgi-bin, the stand-ins
# of the box's outside programs) and the demo's main database, the data an
# installer brings; the other databases are the installed empty ones. The
# installed configuration, edited as the sandbox needs (user, interface),
# starts hvrad; then the core must answer SERVICE_TEST through the installed
# web service and GET CGI (which runs the installed hvracmd by its fixed
# path), and a SETVALUE through the web service must put a group write on the
# bus.
#
#   tests/install/install_smoke_test.sh SRC BUILD
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

. "$src/tests/install/staging.sh"
staged_in_sandbox install-smoke

# ---- Inside the sandbox ----------------------------------------------------
# The installed files at their paths. /usr/local/bin then takes the
# stand-ins on a layer of its own, as the sandbox's own /usr/local/bin would.
mount -t overlay overlay -o "lowerdir=$STAGE/usr:/usr" /usr
mkdir -p /tmp/ulb/upper /tmp/ulb/work
mount -t overlay overlay -o lowerdir=/usr/local/bin,upperdir=/tmp/ulb/upper,workdir=/tmp/ulb/work /usr/local/bin
cp -a "$STAGE/etc/hvrad/." /etc/hvrad/
cp "$build/db/main-demo.db" /etc/hvrad/Halvora.db

SRC=$src
. "$src/scripts/demo-plant"
plant_outside_programs
plant_knx
plant_web /usr/lib/cgi-bin
plant_folders
plant_config /etc/hvrad/hvrad.conf

log=/tmp/hvrad.log
hvracmd=/usr/local/bin/hvracmd
endpoint=http://127.0.0.1/cgi-bin/hvraws
failed=0
fail() { echo "FAILED: $*"; failed=1; }
plain() { sed 's/\x1b\[[0-9;]*m//g'; }
# Waits up to $1 seconds for the command that follows to succeed.
within() {
  local end=$((SECONDS + $1)); shift
  until "$@" > /dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
started=$SECONDS

/usr/sbin/hvrad -f /etc/hvrad/hvrad.conf > "$log" 2>&1 || fail "hvrad did not start (status $?)"
[ -s /var/run/hvrad.pid ] || fail "hvrad wrote no pid file"

# SERVICE_TEST through the installed web service under lighttpd: the core's
# answer is hvracmd's status 0.
service_test() { "$hvracmd" -t SOAP -u "$endpoint" -f SERVICE_TEST -w 5; }
within 60 service_test || fail "the core did not answer SERVICE_TEST: $(service_test 2>&1 | plain | tail -n 3)"

# A GET through the installed CGI, which runs the installed hvracmd by its
# fixed path: the page.
cgi_get() {
  exec 3<> /dev/tcp/127.0.0.1/80
  printf 'GET /cgi-bin/hvracgi?%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&3
  timeout 10 cat <&3
  exec 3<&-
}
# A SETVALUE on the dimmer's value group (1/0/2) through the GET CGI reaches
# the bus once the EIB gateway speaks to knxd: a new value each try until the
# CGI shows the call's success and knxd's bus monitor sees the value written
# to 1/0/2.
tries=0
set_value_reaches_bus() {
  # 101 to 250: within the group's range.
  tries=$((tries + 1))
  value=$((100 + (tries - 1) % 150 + 1))
  page=$(cgi_get "function=SERVICE_RUNONELEMENT&id=2&action=SETVALUE&payload=$value" 2>&1 || true)
  grep -q "Result: HVCGI-0000<" <<< "$page" &&
    within 3 grep -q -- "to 1/0/2 .*A_GroupValue_Write $(printf %02X "$value")" /tmp/busmonitor.log
}
page=
if ! within 90 set_value_reaches_bus; then
  fail "no SETVALUE reached the bus; the CGI's last page: $(tail -c 400 <<< "$page"); the bus monitor: $(tail -n 3 /tmp/busmonitor.log)"
fi
echo "install smoke: hvrad up, SERVICE_TEST answered, SETVALUE $value on the bus after $((SECONDS - started)) s"

kill -TERM "$(cat /var/run/hvrad.pid)" 2> /dev/null || true
if [ "$failed" -ne 0 ]; then
  echo "--- the suite's log (end)"; plain < "$log" | tail -n 60
  echo "--- lighttpd's errors"; cat /tmp/www/error.log 2> /dev/null || true
fi
exit "$failed"
