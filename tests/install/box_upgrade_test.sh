#!/usr/bin/env bash
# An upgrade on a real systemd box: a Debian 12 root booted by systemd-nspawn
# (systemd as its PID 1, private network), where an older package of the
# suite runs, started by a boot step of the admin's (/etc/rc.local, as the
# packages before the unit told the admin to start it), and this tree's
# package is installed over it with dpkg. After the upgrade exactly one suite
# runs, the unit's, on the new programs, and the web service answers under
# Debian's lighttpd; the postinst said that it stopped the old one. The
# package installed again over itself restarts the unit's suite and stops
# nothing by hand.
#
#   tests/install/box_upgrade_test.sh SRC BUILD OLD_DEB ROOT [NEW_DEB]
#
# ROOT is a root that the test copies and never changes, made once with
#   debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,adduser,\
#     init-system-helpers,libsqlite3-0,libssl3,libcurl4,libmariadb3,\
#     libgsoap-2.8.124,knxd,knxd-tools,sqlite3,lighttpd,procps bookworm ROOT
# (the packages' Depends, so that the box needs no network). NEW_DEB is the
# package to upgrade to, by default the one cpack makes from BUILD. ctest runs
# it as install_box_upgrade in a tree configured with HVRA_BOX_ROOT and
# HVRA_BOX_OLD_PACKAGE; it needs systemd-nspawn (systemd-container).
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
old_deb=$(realpath "$3")
rootfs=$(realpath "$4")
new_deb=${5:+$(realpath "$5")}
work=$(mktemp -d "$build/box-upgrade.XXXXXX")
nspawn=
cleanup() {
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2> /dev/null; then
    kill "$nspawn"
    while kill -0 "$nspawn" 2> /dev/null; do sleep 0.2; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if [ -z "$new_deb" ]; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1; }
  new_deb=$(ls "$work"/out/halvora_*.deb)
fi
root="$work/root"
cp -a "$rootfs" "$root"
mkdir -p "$root/root/box"
cp "$old_deb" "$root/root/box/old.deb"
cp "$new_deb" "$root/root/box/new.deb"
cp -r "$src/scripts/standins" "$root/root/box/standins"
cp "$build/db/main-demo.db" "$root/root/box/Halvora.db"

systemd-nspawn -q -D "$root" --register=no --keep-unit --private-network -b > "$work/console.log" 2>&1 &
nspawn=$!
leader=
for _ in $(seq 300); do
  leader=$(pgrep -P "$nspawn" | head -n 1 || true)
  [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2> /dev/null)" = systemd ] && break
  sleep 0.1
done
[ -n "$leader" ] || { cat "$work/console.log"; echo "FAILED: the box did not boot"; exit 1; }
inside() { nsenter -t "$leader" -a -- "$@"; }
# systemd's own socket comes a moment after its start: asked until it answers.
state=
for _ in $(seq 100); do
  state=$(inside systemctl is-system-running --wait 2> /dev/null || true)
  case "$state" in running|degraded) break ;; esac
  sleep 0.2
done
[ "$state" = running ] || [ "$state" = degraded ] || { echo "FAILED: the box is '$state'"; exit 1; }

# The rest runs on the box, as root.
inside bash -s <<'BOX'
set -uo pipefail
failed=0
fail() { echo "FAILED: $*"; failed=1; }
within() {
  local end=$((SECONDS + $1)); shift
  until "$@" > /dev/null 2>&1; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.5; done
}
box=/root/box
owner=hvrasrv group=mvxusers

# ---- The old package, as the admin ran it ----------------------------------
dpkg -i $box/old.deb > /tmp/old-dpkg.log 2>&1 || { cat /tmp/old-dpkg.log; echo "FAILED: dpkg -i the old package"; exit 1; }
echo "old package: $(dpkg-query -W -f '${Version}' halvora)"
install -m 640 -o $owner -g $group $box/Halvora.db /etc/hvrad/Halvora.db
sed -i 's/^HVRA_MACHINE_ETHERNET_INTERFACE .*/HVRA_MACHINE_ETHERNET_INTERFACE lo/' /etc/hvrad/hvrad.conf

# The box's own programs (their stand-ins): the resource monitor as the box's
# unit, as the suite's user (hvrad's signals reach only a process of its
# own user), the swap script, the login manager.
install -m 644 $box/standins/standin-preamble.sh /usr/local/bin/standin-preamble.sh
for s in resourcemonitor hvraswapdatabase.sh hvraflushdatabase.sh loginmanager; do
  install -m 755 $box/standins/$s /usr/local/bin/$s
done
install -m 644 -o $owner -g $group /dev/null /var/run/hvraswapdatabase.calls
# The stand-in renames its pid file into /run, which only root may: as the
# suite's user it writes the file that its unit made for it.
sed -i 's|echo \$\$ > "\$pidfile.tmp" && mv "\$pidfile.tmp" "\$pidfile"|echo $$ > "$pidfile"|' /usr/local/bin/resourcemonitor
grep -q '^echo \$\$ > "\$pidfile"$' /usr/local/bin/resourcemonitor || fail "the resource monitor's stand-in writes its pid otherwise"
cat > /etc/systemd/system/resourcemonitor.service <<UNIT
[Unit]
Description=the box's resource monitor (stand-in)
[Service]
User=$owner
ExecStartPre=+/usr/bin/install -m 644 -o $owner /dev/null /run/resourcemonitor.pid
ExecStartPre=+/usr/bin/install -m 644 -o $owner /dev/null /run/resourcemonitor.signals
ExecStart=/usr/local/bin/resourcemonitor
[Install]
WantedBy=multi-user.target
UNIT
cat > /etc/systemd/system/loginmanager.service <<UNIT
[Unit]
Description=the box's login manager (stand-in)
[Service]
Environment=LOGINMANAGER_ANSWER=/etc/loginmanager.answer LOGINMANAGER_RECORD=/run/loginmanager.requests
ExecStart=/usr/local/bin/loginmanager
UNIT
echo 'Response Status: LGMG-0' > /etc/loginmanager.answer
systemctl daemon-reload
systemctl enable --now resourcemonitor.service loginmanager.service > /dev/null 2>&1
within 10 test -s /run/resourcemonitor.pid || fail "the resource monitor wrote no pid"
lighty-enable-mod cgi > /dev/null 2>&1 || true
# The old CGIs reached the core's sockets, which are the group's, only with
# the web server's user in the group: the admin put it there.
usermod -a -G $group www-data
systemctl restart lighttpd.service

# The old README's boot step: the boot folders, then hvrad as root.
cat > /etc/rc.local <<'STEP'
#!/bin/sh
for d in /tmp/hvra_variables /tmp/hvra_variables/sockets /tmp/hvra_variables/fifos /tmp/hvra_variables/db /tmp/hvra_variables/email; do
  install -d -o hvrasrv -g mvxusers "$d"
done
/usr/sbin/hvrad -f /etc/hvrad/hvrad.conf
exit 0
STEP
chmod 755 /etc/rc.local
systemctl start rc-local.service
service_test() { /usr/local/bin/hvracmd -t SOAP -u http://127.0.0.1/cgi-bin/hvraws -f SERVICE_TEST -w 5; }
within 90 service_test || fail "the old suite did not answer SERVICE_TEST: $(service_test 2>&1 | tail -n 2)"

# hvrad processes that lead their session (the daemon does), each with its
# program and control group.
suites() {
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    exe=$(readlink "$d/exe" 2> /dev/null) || continue
    case "$exe" in /usr/sbin/hvrad*) ;; *) continue ;; esac
    stat=$(cat "$d/stat" 2> /dev/null) || continue
    set -- ${stat##*) }
    [ "$4" = "$p" ] && echo "$p $exe $(sed -n 's/^0:://p' "$d/cgroup")"
  done
}
deleted() { for d in /proc/[0-9]*; do readlink "$d/exe" 2> /dev/null; done | grep -c ' (deleted)$' || true; }
echo "before the upgrade: $(suites | wc -l) hvrad: $(suites | tr '\n' ';')"

# ---- The upgrade ------------------------------------------------------------
# The installer edited hvrad.conf: the old one is kept.
dpkg --force-confold -i $box/new.deb > /tmp/new-dpkg.log 2>&1 || fail "dpkg -i the new package ended with $?"
echo "new package: $(dpkg-query -W -f '${Version}' halvora)"
grep '^halvora:' /tmp/new-dpkg.log | sed 's/^/  said: /'
within 90 service_test || fail "no SERVICE_TEST answer after the upgrade: $(service_test 2>&1 | tail -n 2)"
one_suite() { [ "$(suites | wc -l)" = 1 ]; }
within 30 one_suite
after=$(suites)
echo "after the upgrade: $(wc -l <<< "$after") hvrad: $(tr '\n' ';' <<< "$after"); processes on deleted programs: $(deleted); SOAP: $(service_test > /dev/null 2>&1 && echo answers || echo silent)"
[ "$(wc -l <<< "$after")" = 1 ] || fail "not one suite after the upgrade"
grep -q ' /usr/sbin/hvrad /system.slice/hvrad.service$' <<< "$after" || fail "the suite is not the unit's on the new hvrad"
[ "$(deleted)" = 0 ] || fail "processes run on deleted programs"
grep -q 'was not started by hvrad.service' /tmp/new-dpkg.log || fail "the postinst did not say it stopped the old suite"
grep -q 'did not end within' /tmp/new-dpkg.log && fail "the old suite ended only when killed: $(grep '^halvora:' /tmp/new-dpkg.log)"
[ "$(systemctl is-active hvrad.service)" = active ] || fail "hvrad.service is $(systemctl is-active hvrad.service)"
id -Gn www-data | grep -qw $group && fail "www-data is in $group: $(id -Gn www-data)"

# ---- The package again over itself: the unit's suite is the unit's ---------
unit_pid=$(systemctl show -P MainPID hvrad.service)
dpkg -i $box/new.deb > /tmp/again-dpkg.log 2>&1 || fail "dpkg -i the package again ended with $?"
grep -q 'was not started by hvrad.service' /tmp/again-dpkg.log && fail "the postinst took the unit's hvrad $unit_pid for another: $(grep '^halvora:' /tmp/again-dpkg.log)"
within 90 service_test || fail "no SERVICE_TEST answer after the package again"
within 30 one_suite || fail "not one suite after the package again: $(suites | tr '\n' ';')"
echo "again: $(suites | wc -l) hvrad: $(suites | tr '\n' ';'), the unit's before it $unit_pid"

# ---- The unit's reload and its wait for the resource monitor ---------------
main_pid=$(systemctl show -P MainPID hvrad.service)
systemctl reload hvrad.service || fail "systemctl reload hvrad ended with $?"
[ "$(systemctl show -P MainPID hvrad.service)" = "$main_pid" ] && [ "$(systemctl is-active hvrad.service)" = active ] ||
  fail "the reload did not leave hvrad $main_pid running: $(systemctl is-active hvrad.service)"
systemctl stop hvrad.service resourcemonitor.service
# The stand-in, as the suite's user, cannot remove its pid file from /run.
rm -f /run/resourcemonitor.pid
systemctl start hvrad.service > /dev/null 2>&1 || true
restarted() { [ "$(systemctl show -P NRestarts hvrad.service)" -ge 1 ]; }
within 90 restarted || fail "hvrad.service without the resource monitor: $(systemctl is-active hvrad.service), never tried again"
systemctl start resourcemonitor.service
within 120 service_test || fail "no SERVICE_TEST answer once the resource monitor is there: hvrad.service is $(systemctl is-active hvrad.service)"
echo "without the resource monitor: tried again $(systemctl show -P NRestarts hvrad.service) times, then up with it: $(systemctl is-active hvrad.service)"

# ---- A deleted configuration, told and brought back ------------------------
rm /etc/hvrad/hvrad.conf
systemctl stop hvrad.service
dpkg -i $box/new.deb > /tmp/missing-dpkg.log 2>&1 || fail "dpkg -i without hvrad.conf ended with $?"
grep -q '^halvora: /etc/hvrad/hvrad.conf is missing' /tmp/missing-dpkg.log || fail "the postinst did not tell the missing configuration: $(cat /tmp/missing-dpkg.log)"
dpkg -i --force-confmiss $box/new.deb > /tmp/confmiss-dpkg.log 2>&1 || fail "dpkg -i --force-confmiss ended with $?"
[ -f /etc/hvrad/hvrad.conf ] || fail "--force-confmiss did not bring hvrad.conf back"
sed -i 's/^HVRA_MACHINE_ETHERNET_INTERFACE .*/HVRA_MACHINE_ETHERNET_INTERFACE lo/' /etc/hvrad/hvrad.conf
systemctl restart hvrad.service || fail "systemctl restart hvrad after the configuration came back ended with $?"
within 90 service_test || fail "no SERVICE_TEST answer after the configuration came back"
echo "a deleted configuration: told ($(grep -c '^halvora: /etc/hvrad/hvrad.conf is missing' /tmp/missing-dpkg.log) line), brought back by --force-confmiss, SOAP: $(service_test > /dev/null 2>&1 && echo answers || echo silent)"
[ "$failed" -eq 0 ] || { echo "--- dpkg"; cat /tmp/new-dpkg.log; echo "--- journal"; journalctl -n 40 --no-pager; }
exit "$failed"
BOX
