#!/usr/bin/env bash
# The installed suite at work: the package cpack makes from the host build,
# installed by dpkg inside the sandbox runner with /etc, /usr and /var on
# layers of their own (so the machine's own stay as they are), its postinst
# run as on a box without systemd running. Around it the demo plant
# (scripts/demo-plant: knxd on a dummy bus, the stand-ins of the box's
# outside programs) and Debian's own lighttpd with its own configuration and
# its CGI module enabled, which runs the CGIs as www-data; the demo's main
# database as the installer's plant. hvrad is started and stopped as systemd
# plays its unit: ExecStart, then at the stop each ExecStop line in its
# order, then the kill signal to hvrad alone. The core must answer
# SERVICE_TEST through the installed web service and GET CGI (which runs the
# installed hvracmd by its fixed path), a SETVALUE through the CGI must put a
# group write on the bus, and the stop must bring that value to
# /etc/hvrad, be hvrad's own ("Service stopped") and leave no process of the
# suite. The web server's user, with the groups the package leaves it, reads
# no database, connects to no socket of the suite's and writes nothing into
# /etc/hvrad: the CGIs reach the suite as set-group-id programs, so that no
# other CGI of the web server does.
#
#   tests/install/install_smoke_test.sh SRC BUILD
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

if [ "${HVRA_SANDBOX:-}" != 1 ]; then
  work=$(mktemp -d "$build/install-smoke.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT
  if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1
  fi
  status=0
  DEB=$(ls "$work"/out/halvora_*.deb) "$build/tests/hvra-sandbox" --keep "$src" --keep "$build" -- \
    bash "$0" "$src" "$build" || status=$?
  exit $status
fi

# ---- Inside the sandbox ----------------------------------------------------
for layer in etc usr var; do
  mkdir -p "/tmp/layers/$layer" "/tmp/layers/$layer-work"
  mount -t overlay overlay -o "lowerdir=/$layer,upperdir=/tmp/layers/$layer,workdir=/tmp/layers/$layer-work" "/$layer"
done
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

if ! dpkg -i "$DEB" > /tmp/dpkg.log 2>&1; then
  cat /tmp/dpkg.log; echo "FAILED: dpkg -i $(basename "$DEB")"; exit 1
fi
owner=hvrasrv group=mvxusers
# The installer's part: the plant's database, for the suite's user only, and
# the box's interface.
install -m 640 -o "$owner" -g "$group" "$build/db/main-demo.db" /etc/hvrad/Halvora.db
sed -i 's/^HVRA_MACHINE_ETHERNET_INTERFACE .*/HVRA_MACHINE_ETHERNET_INTERFACE lo/' /etc/hvrad/hvrad.conf

SRC=$src
. "$src/scripts/demo-plant"
plant_outside_programs
plant_knx "$owner" "$group"
plant_loginmanager
# The stand-ins the suite's user runs record their calls here.
for calls in hvraswapdatabase hvrasetsourceaddress; do install -m 644 -o "$owner" -g "$group" /dev/null "/var/run/$calls.calls"; done
install -d -o "$owner" -g "$group" /tmp/RWmvxs /tmp/RWmvxs/hvrad

# Debian's lighttpd as its unit starts it, with the CGI module enabled.
systemd-tmpfiles --create lighttpd.tmpfile.conf lighttpd.conf > /dev/null 2>&1 || true
lighty-enable-mod cgi > /dev/null
lighttpd -D -f /etc/lighttpd/lighttpd.conf > /tmp/lighttpd.log 2>&1 &
within 10 bash -c ': > /dev/tcp/127.0.0.1/80' || fail "lighttpd does not listen: $(cat /tmp/lighttpd.log)"

# The unit as systemd plays it.
unit=/lib/systemd/system/hvrad.service
unit_lines() { sed -n "s/^$1=//p" "$unit"; }
pid_file=$(unit_lines PIDFile)
kill_signal=$(unit_lines KillSignal)
[ -n "$kill_signal" ] || kill_signal=SIGTERM
log=/tmp/hvrad.log
# ExecStart, its standard output where the unit sends it (the journal
# unless it says null; hvrad's lines are in syslog already, which the
# journal takes too), the daemon's pid from the pid file once the starting
# process has left.
journal=/tmp/journal
stdout_to=$journal
[ "$(unit_lines StandardOutput)" != null ] || stdout_to=/dev/null
start_line=$(unit_lines ExecStart)
bash -c "$start_line" > "$stdout_to" 2> "$log" || fail "'$start_line' ended with $?"
main_pid=$(cat "$pid_file" 2> /dev/null || true)
[ -n "$main_pid" ] && kill -0 "$main_pid" 2> /dev/null || fail "no hvrad at the pid of $pid_file ('$main_pid')"

# SERVICE_TEST through the installed web service under lighttpd: the core's
# answer is hvracmd's status 0.
hvracmd=/usr/local/bin/hvracmd
endpoint=http://127.0.0.1/cgi-bin/hvraws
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

# www-data as the web server's other CGIs run: its own groups only.
as_web() { setpriv --reuid=www-data --regid=www-data --init-groups -- "$@"; }
for f in /usr/lib/cgi-bin/hvraws /usr/lib/cgi-bin/hvracgi /usr/local/bin/hvracmd; do
  [ "$(stat -c '%U:%G %a' "$f")" = "root:$group 2755" ] || fail "$f is $(stat -c '%U:%G %a' "$f"), not root:$group 2755"
done
reached=
for db in /etc/hvrad/*.db /tmp/hvra_variables/db/*.db; do
  ! as_web head -c 1 "$db" > /dev/null 2>&1 || reached="$reached read:$db"
done
# perl-base (Essential) connects to a unix socket; root reaches each one, so
# that the try as www-data is one that could succeed.
connect='use Socket; socket(S, PF_UNIX, SOCK_STREAM, 0) && connect(S, pack_sockaddr_un($ARGV[0])) or exit 1'
sockets=0
for socket in /tmp/hvra_variables/sockets/*; do
  [ -S "$socket" ] || continue
  perl -e "$connect" "$socket" || { fail "root cannot connect to $socket"; continue; }
  sockets=$((sockets + 1))
  ! as_web perl -e "$connect" "$socket" 2> /dev/null || reached="$reached connect:$socket"
done
[ "$sockets" -gt 0 ] || fail "no socket of the suite's in /tmp/hvra_variables/sockets to try"
! as_web sh -c ': > /etc/hvrad/written-by-www-data' 2> /dev/null || reached="$reached write:/etc/hvrad"
[ -z "$reached" ] || fail "www-data ($(id -Gn www-data)) reached the suite:$reached"
service_test || fail "SERVICE_TEST through the web service after www-data's tries: $(service_test 2>&1 | plain | tail -n 3)"

# The value the core wrote is on the RAM disk; the stop must bring it to
# /etc/hvrad, where the next start (a reboot) takes it from.
object_value() { sqlite3 "$1" 'SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 2;' 2>&1; }
ram_has_value() { [ "$(object_value /tmp/hvra_variables/db/Halvora.db)" = "$value" ]; }
within 30 ram_has_value || fail "the RAM-disk database holds '$(object_value /tmp/hvra_variables/db/Halvora.db)' for object 2, not $value"
flash_before=$(object_value /etc/hvrad/Halvora.db)

# The stop: each ExecStop line in its order (MAINPID set, as systemd sets
# it), then the kill signal to hvrad alone (KillMode=mixed); its family ends
# with it.
# A line's prefixes as systemd reads them: "-" lets it fail, the others
# ("@", ":", "+", "!") change nothing for a root unit here.
while IFS= read -r stop_line; do
  command=$stop_line may_fail=0
  while [[ $command == [-@:+!]* ]]; do
    [[ $command != -* ]] || may_fail=1
    command=${command:1}
  done
  MAINPID=$main_pid bash -c "$command" || [ "$may_fail" -eq 1 ] || fail "'$stop_line' ended with $?"
done < <(unit_lines ExecStop)
kill -s "${kill_signal#SIG}" "$main_pid" 2> /dev/null || fail "no hvrad to stop at $main_pid"
# knxd, the box's, runs as the suite's user too.
suite_processes() { pgrep -a -u "$owner" | grep -v ' knxd ' || true; }
suite_gone() { [ -z "$(suite_processes)" ] && ! kill -0 "$main_pid" 2> /dev/null; }
within 60 suite_gone || fail "the stop left: $(suite_processes)"
[ ! -s "$journal" ] || fail "hvrad's console reached the journal beside syslog: $(head -c 300 "$journal" | plain)"
[ "$(object_value /etc/hvrad/Halvora.db)" = "$value" ] ||
  fail "after the stop /etc/hvrad/Halvora.db holds '$(object_value /etc/hvrad/Halvora.db)' for object 2 (before it '$flash_before'), not the $value set before it"
# hvrad's own stop, not its family's end at a killed supervisor.
grep -q 'Service stopped (uptime: ' "$HVRA_SANDBOX_SYSLOG" || fail "hvrad did not log its stop"
[ "$failed" -ne 0 ] ||
  echo "install smoke: installed by dpkg, hvrad up, SERVICE_TEST answered, SETVALUE $value on the bus, stopped with it on flash (there '$flash_before' before the stop), after $((SECONDS - started)) s"

if [ "$failed" -ne 0 ]; then
  echo "--- the suite's log (end)"; plain < "$log" | tail -n 60
  echo "--- syslog (end)"; tail -n 40 "$HVRA_SANDBOX_SYSLOG" 2> /dev/null || true
  echo "--- lighttpd's errors"; cat /var/log/lighttpd/error.log 2> /dev/null || true
fi
exit "$failed"
