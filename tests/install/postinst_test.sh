#!/usr/bin/env bash
# The package's maintainer scripts (cmake/package/postinst, prerm, postrm)
# as dpkg runs them, each case in a sandbox of its own with /etc and /var on
# layers of their own (users, groups, unit links and state go nowhere else),
# the installed files from a staging root, and deb-systemd-invoke (which
# starts and stops units) replaced by a recorder:
#   fresh         configure on a fresh box: the configuration's user (a system
#                 user with no shell and no home) and group, the CGIs (and the
#                 client hvracgi runs) set-group-id to that group through
#                 dpkg's overrides, the web server's user in no group of the
#                 suite's, the empty databases for them only,
#                 /etc/hvrad open to the group but root's files safe from it,
#                 the boot folders made, the unit enabled and (no systemd
#                 running) nothing started; configure again keeps a database
#                 the suite wrote
#   systemd       with systemd running: the first configure starts hvrad, an
#                 upgrade's restarts it, the prerm of a removal stops it and
#                 that of an upgrade does not
#   start-fails   a unit that does not start: configure still ends well (the
#                 package is installed) and says so in one line
#   web-group     an upgrade from a package that put www-data in the suite's
#                 group takes it out and restarts the web server; one from a
#                 later package leaves an admin's membership
#   no-conffile   the installer deleted hvrad.conf: hvrad's defaults for the
#                 user and group, nothing started, one line naming the file
#                 and how to restore it
#   keys          the key forms hvrad reads: leading blanks, any case, "=", a
#                 comment, a key read as a prefix; the boot folders for them,
#                 and the package's own again once the defaults are back
#   numbers       a number no user or group has: one line naming it, and
#                 nothing made; a group's number that exists is taken
#   empty         a key without a value: one line naming it
#   upgrade       an upgrade keeps the owner and mode the installer gave
#                 /etc/hvrad and hvrad.conf
#   purge         the postrm's purge removes the suite's lasting peer files
#                 and the CGIs' overrides, says what it keeps, and keeps it
#   abort         abort-upgrade makes no user
#
#   tests/install/postinst_test.sh SRC BUILD [CASE]
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cases="fresh systemd start-fails web-group no-conffile keys numbers empty upgrade purge abort"

if [ "${HVRA_SANDBOX:-}" != 1 ]; then
  . "$src/tests/install/staging.sh"
  stage_install postinst --component suite
  status=0
  for c in ${3:-$cases}; do
    out=$(STAGE="$work/root" "$build/tests/hvra-sandbox" --keep "$src" --keep "$build" -- bash "$0" "$src" "$build" "$c" 2>&1) ||
      { status=1; echo "--- case $c"; echo "$out"; }
  done
  [ "$status" -ne 0 ] || echo "postinst: every case held ($cases)"
  exit "$status"
fi

# ---- Inside the sandbox: one case ------------------------------------------
case_name=$3
for layer in etc var; do
  mkdir -p "/tmp/layers/$layer" "/tmp/layers/$layer-work"
  mount -t overlay overlay -o "lowerdir=/$layer,upperdir=/tmp/layers/$layer,workdir=/tmp/layers/$layer-work" "/$layer"
done
# /usr writable on a layer of its own: dpkg-statoverride sets the CGIs' modes.
mkdir -p /tmp/layers/usr /tmp/layers/usr-work
mount -t overlay overlay -o "lowerdir=$STAGE/usr:/usr,upperdir=/tmp/layers/usr,workdir=/tmp/layers/usr-work" /usr
rm -rf /etc/hvrad /etc/systemd/system/multi-user.target.wants/hvrad.service /etc/tmpfiles.d/halvora.conf
cp -a "$STAGE/etc/hvrad" /etc/hvrad
conf=/etc/hvrad/hvrad.conf
scripts="$build/package"
databases="Halvora.db HalvoraQEG.db HalvoraTrack.db HalvoraGEN.db"
failed=0
fail() { echo "FAILED ($case_name): $*"; failed=1; }

# The recorder, first on PATH: each call a line of /tmp/calls; a call that
# holds the words of /tmp/fail-call fails as systemd's would.
mkdir -p /tmp/recorders
printf '#!/bin/sh\necho "$*" >> /tmp/calls\n! grep -qxF -- "$*" /tmp/fail-call 2> /dev/null\n' > /tmp/recorders/deb-systemd-invoke
chmod +x /tmp/recorders/deb-systemd-invoke
: > /tmp/calls
export PATH="/tmp/recorders:$PATH"
calls() { paste -sd';' /tmp/calls; }

# "owner:group mode" of a file.
attributes() { stat -c '%U:%G %a' "$1"; }
databases_belong_to() {
  for db in $databases; do
    [ "$(attributes "/etc/hvrad/$db" 2>&1)" = "$1 640" ] || fail "/etc/hvrad/$db is $(attributes "/etc/hvrad/$db" 2>&1), not $1 640"
    cmp -s "/etc/hvrad/$db" "/usr/share/halvora/$db" || fail "/etc/hvrad/$db is not the empty database"
  done
}
boot_folders_belong_to() {
  for d in /tmp/hvra_variables /tmp/hvra_variables/sockets /tmp/hvra_variables/fifos /tmp/hvra_variables/db \
           /tmp/hvra_variables/email; do
    [ "$(stat -c %U:%G "$d" 2>&1)" = "$1" ] || fail "$d: $(stat -c %U:%G "$d" 2>&1), not $1"
  done
}
in_group() { id -Gn "$1" | tr ' ' '\n' | grep -qx "$2"; }
setgid_programs="/usr/lib/cgi-bin/hvraws /usr/lib/cgi-bin/hvracgi /usr/local/bin/hvracmd"
# Each set-group-id to $1 alone: root's, the group's, by dpkg's override.
setgid_to() {
  for f in $setgid_programs; do
    [ "$(attributes "$f")" = "root:$1 2755" ] || fail "$f is $(attributes "$f"), not root:$1 2755"
    [ "$(dpkg-statoverride --list "$f")" = "root $1 2755 $f" ] || fail "$f's override: '$(dpkg-statoverride --list "$f")'"
  done
}
# A maintainer script as dpkg runs it ($1 the script, the rest its
# arguments; deb-systemd-helper acts only for dpkg's calls).
export DPKG_MAINTSCRIPT_PACKAGE=halvora
maintainer() { DPKG_MAINTSCRIPT_NAME=$1 sh "$scripts/$1" "${@:2}"; }
# The configure of dpkg: $@ after "configure"; its status and its lines.
configure() {
  out=$(maintainer postinst configure "$@" 2>&1) && rc=0 || rc=$?
}
configured() { configure "$@"; [ "$rc" -eq 0 ] || fail "configure $* ended with $rc: $out"; }
# A refused configure: status 1, one line, naming $1; nothing of it made.
refused() {
  [ "$rc" -eq 1 ] || fail "configure ended with $rc, not 1: $out"
  [ "$(wc -l <<< "$out")" -eq 1 ] || fail "configure said more than one line: $out"
  grep -q -- "$1" <<< "$out" || fail "configure's line does not name $1: $out"
  ! getent passwd hvrasrv > /dev/null || fail "the refused configure made a user"
  [ -z "$(ls /etc/hvrad | grep -v '^hvrad.conf$')" ] || fail "the refused configure made: $(ls /etc/hvrad)"
}
set_key() { sed -i "s/^$1 .*/$1 $2/" "$conf"; }

for user in hvrasrv boxuser; do ! getent passwd "$user" > /dev/null || { echo "FAILED: $user exists before the test"; exit 1; }; done

case "$case_name" in
  fresh)
    configured
    getent group mvxusers > /dev/null || fail "no group mvxusers"
    IFS=: read -r _ _ uid gid _ home shell <<< "$(getent passwd hvrasrv)"
    [ "$(getent group "$gid" | cut -d: -f1)" = mvxusers ] || fail "hvrasrv's primary group: gid $gid"
    [ "$shell" = /usr/sbin/nologin ] || fail "hvrasrv's shell is $shell, not /usr/sbin/nologin"
    [ "$home" = /nonexistent ] && [ ! -e /nonexistent ] || fail "hvrasrv's home is $home"
    [ "$uid" -lt 1000 ] || fail "hvrasrv is no system user: uid $uid"
    ! in_group www-data mvxusers || fail "www-data was put in mvxusers: $(id -Gn www-data)"
    setgid_to mvxusers
    databases_belong_to hvrasrv:mvxusers
    [ "$(attributes /etc/hvrad)" = "root:mvxusers 1775" ] || fail "/etc/hvrad is $(attributes /etc/hvrad)"
    [ "$(attributes "$conf")" = "root:mvxusers 640" ] || fail "hvrad.conf is $(attributes "$conf")"
    boot_folders_belong_to hvrasrv:mvxusers
    [ ! -e /etc/tmpfiles.d/halvora.conf ] || fail "the default user and group got an /etc/tmpfiles.d entry"
    [ "$(readlink /etc/systemd/system/multi-user.target.wants/hvrad.service)" = /lib/systemd/system/hvrad.service ] ||
      fail "hvrad.service is not enabled: $(ls -l /etc/systemd/system/multi-user.target.wants/ 2>&1)"
    [ -z "$(calls)" ] || fail "without systemd running the postinst called: $(calls)"
    sqlite3 /etc/hvrad/HalvoraTrack.db 'CREATE TABLE written_by_the_suite (x);'
    configured 3.0.18
    [ "$(sqlite3 /etc/hvrad/HalvoraTrack.db "SELECT count(*) FROM sqlite_master WHERE name = 'written_by_the_suite';")" = 1 ] ||
      fail "the second configure replaced the track database"
    ;;
  systemd)
    mkdir -p /run/systemd/system
    configured
    [ "$(calls)" = "start hvrad.service" ] || fail "the first configure called: '$(calls)', not hvrad's start"
    : > /tmp/calls
    configured 3.0.17
    [ "$(calls)" = "restart hvrad.service" ] || fail "the upgrade's configure called: '$(calls)'"
    : > /tmp/calls
    maintainer prerm upgrade 3.0.19 || fail "prerm upgrade ended with $?"
    [ -z "$(calls)" ] || fail "the prerm of an upgrade called: '$(calls)'"
    maintainer prerm remove || fail "prerm remove ended with $?"
    [ "$(calls)" = "stop hvrad.service" ] || fail "the prerm of a removal called: '$(calls)'"
    ;;
  start-fails)
    mkdir -p /run/systemd/system
    echo "start hvrad.service" > /tmp/fail-call
    configured
    [ "$(calls)" = "start hvrad.service" ] || fail "the configure called: '$(calls)'"
    grep -q "hvrad.service did not start" <<< "$out" || fail "configure did not say the unit failed: '$out'"
    ;;
  web-group)
    mkdir -p /run/systemd/system
    configured
    usermod -a -G mvxusers www-data
    : > /tmp/calls
    configured 3.0.18
    ! in_group www-data mvxusers || fail "the upgrade from 3.0.18 left www-data in mvxusers"
    [ "$(grep -c "took www-data out of the group mvxusers" <<< "$out")" = 1 ] || fail "the upgrade's lines: '$out'"
    [ "$(calls)" = "try-restart lighttpd.service;restart hvrad.service" ] || fail "the upgrade called: '$(calls)'"
    setgid_to mvxusers
    # An admin's own choice after this package: kept.
    usermod -a -G mvxusers www-data
    : > /tmp/calls
    configured 3.0.18-7
    in_group www-data mvxusers || fail "the upgrade from 3.0.18-7 took www-data out of mvxusers"
    [ "$(calls)" = "restart hvrad.service" ] || fail "the later upgrade called: '$(calls)'"
    ;;
  no-conffile)
    mkdir -p /run/systemd/system
    rm "$conf"
    configured
    [ "$(id -gn hvrasrv 2>&1)" = mvxusers ] || fail "hvrasrv's group: $(id -gn hvrasrv 2>&1)"
    databases_belong_to hvrasrv:mvxusers
    [ -z "$(calls)" ] || fail "without its configuration the postinst called: '$(calls)'"
    grep -q "$conf is missing" <<< "$out" && grep -q 'force-confmiss' <<< "$out" ||
      fail "configure did not say what is missing and how to restore it: '$out'"
    ;;
  keys)
    sed -i -e 's/^HVRA_OWNER .*/ \t Hvra_Owner=boxuser/' -e 's/^HVRA_GROUP .*/hvra_group mvxusers/' "$conf"
    # The last line of a key wins; the key is read as a prefix, as hvrad
    # reads "HVRA_OWNERX value" as the user X.
    printf 'HVRA_GROUPboxgroup\ttrailing # the installer'"'"'s\n' >> "$conf"
    configured
    [ "$(id -gn boxuser 2>&1)" = boxgroup ] || fail "boxuser's group: $(id -gn boxuser 2>&1)"
    ! getent passwd hvrasrv > /dev/null || fail "hvrasrv was made"
    databases_belong_to boxuser:boxgroup
    setgid_to boxgroup
    boot_folders_belong_to boxuser:boxgroup
    grep -q '^d /tmp/hvra_variables/sockets .* boxuser boxgroup ' /etc/tmpfiles.d/halvora.conf ||
      fail "/etc/tmpfiles.d/halvora.conf: $(cat /etc/tmpfiles.d/halvora.conf 2>&1)"
    # Back to the default user and group: the package's own entry again.
    cp "$STAGE/etc/hvrad/hvrad.conf" "$conf"
    configured 3.0.18
    [ ! -e /etc/tmpfiles.d/halvora.conf ] || fail "the default user and group kept /etc/tmpfiles.d/halvora.conf"
    ;;
  numbers)
    set_key HVRA_OWNER 4321
    configure
    refused "HVRA_OWNER 4321"
    ! getent group 4321 > /dev/null && ! getent group mvxusers > /dev/null || fail "the refused configure made a group"
    set_key HVRA_OWNER hvrasrv
    set_key HVRA_GROUP 4322
    configure
    refused "HVRA_GROUP 4322"
    # A group's number that exists: the user made in it.
    set_key HVRA_OWNER boxuser
    set_key HVRA_GROUP 65534
    configured
    [ "$(id -g boxuser 2>&1)" = 65534 ] || fail "boxuser's group: $(id -g boxuser 2>&1), not 65534"
    ;;
  empty)
    sed -i 's/^HVRA_GROUP .*/HVRA_GROUP/' "$conf"
    configure
    refused HVRA_GROUP
    ;;
  upgrade)
    configured
    chown root:root /etc/hvrad "$conf"
    chmod 755 /etc/hvrad
    chmod 600 "$conf"
    configured 3.0.18
    [ "$(attributes /etc/hvrad)" = "root:root 755" ] || fail "the upgrade set /etc/hvrad to $(attributes /etc/hvrad)"
    [ "$(attributes "$conf")" = "root:root 600" ] || fail "the upgrade set hvrad.conf to $(attributes "$conf")"
    ;;
  purge)
    set_key HVRA_OWNER boxuser
    configured
    # The suite's lasting files of its peers, as the gateways keep them.
    for f in BRIDGEGateway_8.served alarmbusd_705.masters; do install -m 644 -o boxuser /dev/null "/etc/hvrad/$f"; done
    rm "$conf"  # dpkg removes the conffile before the postrm's purge
    out=$(maintainer postrm purge 2>&1) || fail "postrm purge ended with $?: $out"
    [ "$(wc -l <<< "$out")" = 1 ] && grep -q "removed the peers' files" <<< "$out" &&
      grep -q "kept the databases in /etc/hvrad and the suite's user and group" <<< "$out" ||
      fail "the purge's line: '$out'"
    for db in $databases; do [ -f "/etc/hvrad/$db" ] || fail "the purge removed $db"; done
    [ -z "$(ls /etc/hvrad | grep -E '\.(masters|served)$')" ] || fail "the purge kept: $(ls /etc/hvrad)"
    for f in $setgid_programs; do
      [ -z "$(dpkg-statoverride --list "$f")" ] || fail "the purge kept $f's override"
    done
    getent passwd boxuser > /dev/null || fail "the purge removed the user"
    [ ! -e /etc/tmpfiles.d/halvora.conf ] || fail "the purge kept /etc/tmpfiles.d/halvora.conf"
    [ ! -e /etc/systemd/system/multi-user.target.wants/hvrad.service ] || fail "the purge kept the unit's link"
    ;;
  abort)
    maintainer postinst abort-upgrade 3.0.17 > /dev/null 2>&1 || fail "abort-upgrade ended with $?"
    [ -z "$(ls /etc/hvrad | grep -v '^hvrad.conf$')" ] || fail "abort-upgrade made: $(ls /etc/hvrad)"
    ! getent passwd hvrasrv > /dev/null || fail "abort-upgrade made the user"
    ;;
  *) echo "FAILED: no case $case_name"; exit 2 ;;
esac
exit "$failed"
