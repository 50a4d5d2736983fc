#!/usr/bin/env bash
# The package's postinst (cmake/package/postinst) as dpkg runs it, inside the
# sandbox runner with /etc and /usr on layers of their own (users and groups
# it makes go nowhere else), the installed files from a staging root:
#   configure on a fresh box: the configuration's user and group made, the
#   empty databases at their /etc/hvrad paths for that user and group only,
#   /etc/hvrad open to the group but root's files safe from it;
#   configure again: a database the suite wrote is kept;
#   an installer's user and group (the forms hvrad reads: "=", a key in any
#   case, a comment after the value) get the databases that were missing;
#   any other call (abort-upgrade) changes nothing.
#
#   tests/install/postinst_test.sh SRC BUILD
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

. "$src/tests/install/staging.sh"
staged_in_sandbox postinst --component suite

mkdir -p /tmp/layers/etc /tmp/layers/etc-work
mount -t overlay overlay -o lowerdir=/etc,upperdir=/tmp/layers/etc,workdir=/tmp/layers/etc-work /etc
mount -t overlay overlay -o "lowerdir=$STAGE/usr:/usr" /usr
rm -rf /etc/hvrad
cp -a "$STAGE/etc/hvrad" /etc/hvrad
postinst="$build/package/postinst"
databases="Halvora.db HalvoraQEG.db HalvoraTrack.db HalvoraGEN.db"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# "owner:group mode" of a file.
attributes() { stat -c '%U:%G %a' "$1"; }
databases_belong_to() {
  for db in $databases; do
    [ "$(attributes "/etc/hvrad/$db")" = "$1 640" ] || fail "$2: /etc/hvrad/$db is $(attributes "/etc/hvrad/$db" 2>&1), not $1 640"
    cmp -s "/etc/hvrad/$db" "/usr/share/halvora/$db" || fail "$2: /etc/hvrad/$db is not the empty database"
  done
}

for user in hvrasrv boxuser; do ! getent passwd "$user" > /dev/null || { echo "FAILED: $user exists before the test"; exit 1; }; done

sh "$postinst" abort-upgrade 3.0.17 || fail "abort-upgrade ended with $?"
[ -z "$(ls /etc/hvrad | grep -v '^hvrad.conf$')" ] || fail "abort-upgrade made: $(ls /etc/hvrad)"
! getent passwd hvrasrv > /dev/null || fail "abort-upgrade made the user"

sh "$postinst" configure || fail "configure ended with $?"
getent group mvxusers > /dev/null || fail "no group mvxusers"
[ "$(id -gn hvrasrv 2>&1)" = mvxusers ] || fail "hvrasrv's group: $(id -gn hvrasrv 2>&1)"
databases_belong_to hvrasrv:mvxusers "the first configure"
[ "$(attributes /etc/hvrad)" = "root:mvxusers 1775" ] || fail "/etc/hvrad is $(attributes /etc/hvrad)"
[ "$(attributes /etc/hvrad/hvrad.conf)" = "root:mvxusers 640" ] || fail "hvrad.conf is $(attributes /etc/hvrad/hvrad.conf)"

sqlite3 /etc/hvrad/HalvoraTrack.db 'CREATE TABLE written_by_the_suite (x);'
sh "$postinst" configure 3.0.18 || fail "the second configure ended with $?"
[ "$(sqlite3 /etc/hvrad/HalvoraTrack.db "SELECT count(*) FROM sqlite_master WHERE name = 'written_by_the_suite';")" = 1 ] ||
  fail "the second configure replaced the track database"

rm -f /etc/hvrad/*.db
printf 'HVRA_OWNER=boxuser\nhvra_group\tboxgroup# the installer'"'"'s\n' >> /etc/hvrad/hvrad.conf
sh "$postinst" configure 3.0.18 || fail "configure with the installer's user ended with $?"
[ "$(id -gn boxuser 2>&1)" = boxgroup ] || fail "boxuser's group: $(id -gn boxuser 2>&1)"
databases_belong_to boxuser:boxgroup "the installer's user"
[ "$failed" -ne 0 ] || echo "postinst: configure made the user, the group and the databases, and kept what existed"
exit "$failed"
