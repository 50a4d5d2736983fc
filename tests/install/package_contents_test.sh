#!/usr/bin/env bash
# The Debian package of this tree against what a box needs, and the install
# step's first-start rule.
#   1. cpack makes the package (into a folder of the build tree): named
#      halvora_<version>_<arch>.deb, its architecture the tree's and every
#      program in it built for that architecture; it holds exactly the
#      deliverables at the paths the suite runs them by (nothing from tests/
#      or scripts/standins, no database at its /etc/hvrad path, which the
#      postinst makes), beside them the unit, the boot folders' entry, the
#      copyright file, the changelog, the README and lintian's override; the
#      configuration is its conffile; it depends on the packages of the
#      libraries the programs link (at the versions their symbols need) and
#      of what the suite and the maintainer scripts run; the unit starts
#      hvrad as an installer does; the empty databases are each of the kind
#      its name says; every program is built with Debian's default
#      hardening.
#   1b. the version: the tree's, from cmake/package/version.cmake; the same
#      again for the same tree, higher for changes not yet committed and
#      higher still for a later commit (dpkg --compare-versions), in a
#      clone of the tree.
#   2. `cmake --install` into a staging root puts the configuration and the
#      databases at their /etc/hvrad paths, and a second install keeps an
#      edited configuration and a database the suite wrote while it replaces
#      the programs.
#
#   tests/install/package_contents_test.sh SRC BUILD UPSTREAM_VERSION DEBARCH
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
upstream=$3
arch=$4
version_of() {
  cmake -DSOURCE_DIR="$1" -DUPSTREAM="$upstream" -DCHANGELOG="$src/cmake/package/changelog" \
    -P "$src/cmake/package/version.cmake" 2>&1
}
version=$(version_of "$src")
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# ---- 1. The package --------------------------------------------------------
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1
fi
deb="$work/out/halvora_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "FAILED: no $(basename "$deb"); cpack made: $(cd "$work/out" && ls ./*.deb 2> /dev/null)"; exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = halvora ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture '$(field Architecture)', not $arch"

# Every file of the package: the deliverables where the suite, the web server
# and an installer look for them, the configuration, the first start's
# databases.
expected="\
etc/hvrad/hvrad.conf
lib/systemd/system/hvrad.service
usr/bin/ttyreader
usr/bin/ttywriter
usr/lib/cgi-bin/hvracgi
usr/lib/cgi-bin/hvraws
usr/lib/tmpfiles.d/halvora.conf
usr/local/bin/hvracmd
usr/sbin/alarmbusd
usr/sbin/haipaneld
usr/sbin/huebridged
usr/sbin/hvrad
usr/sbin/hvraswap
usr/sbin/lightlinkd
usr/sbin/owngwd
usr/sbin/qhnnet
usr/share/doc/halvora/README.md
usr/share/doc/halvora/box.md
usr/share/doc/halvora/changelog.Debian.gz
usr/share/doc/halvora/copyright
usr/share/halvora/Halvora.db
usr/share/halvora/HalvoraGEN.db
usr/share/halvora/HalvoraQEG.db
usr/share/halvora/HalvoraTrack.db
usr/share/lintian/overrides/halvora"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
  fail "the package's files differ from the deliverables (< package, > expected):"
  diff <(echo "$files") <(echo "$expected") | grep '^[<>]' | sed 's/^/  /'
fi
root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
# No stand-in (one stands in for hvracmd in the CGI's tests) and no test
# program, whatever the name it would carry.
for f in $files; do
  for standin in "$src"/scripts/standins/*; do
    ! cmp -s "$root/$f" "$standin" || fail "$f is the stand-in scripts/standins/$(basename "$standin")"
  done
  [ -z "$(find "$build/tests" -name "$(basename "$f")" -type f -perm -u+x -print -quit 2> /dev/null)" ] ||
    fail "$f is a test program of tests/"
done
# Each program an ELF file for the package's architecture, stripped.
declare -A machine=([amd64]="Advanced Micro Devices X86-64" [i386]="Intel 80386" [armhf]="ARM")
for f in $files; do
  case "$f" in usr/*bin/*|usr/lib/cgi-bin/*) ;; *) continue ;; esac
  header=$(readelf -h "$root/$f" 2> /dev/null | sed -n 's/^ *Machine: *//p')
  [ "$header" = "${machine[$arch]:-?}" ] || fail "$f is built for '$header', not $arch"
  [ -x "$root/$f" ] || fail "$f is not executable"
  if readelf -S "$root/$f" | grep -q '\.debug_info'; then fail "$f is not stripped"; fi
  # Debian's default hardening: the stack protector's check, the C
  # library's checked copies and formats (_FORTIFY_SOURCE), a position-
  # independent program with its relocations read-only after the start.
  symbols=$(readelf --dyn-syms -W "$root/$f")
  grep -q ' __stack_chk_fail' <<< "$symbols" || fail "$f is built without the stack protector"
  grep -Eq ' __[a-z0-9_]+_chk@' <<< "$symbols" || fail "$f is built without _FORTIFY_SOURCE"
  readelf -hW "$root/$f" | grep -q 'Type: *DYN' || fail "$f is not position-independent"
  readelf -lW "$root/$f" | grep -q GNU_RELRO || fail "$f has no read-only relocations (RELRO)"
  readelf -dW "$root/$f" | grep -Eq 'BIND_NOW|FLAGS_1.* NOW' || fail "$f binds its symbols lazily"
done

# The installer's file is a conffile; the postinst makes the first start's part.
control="$work/control"
dpkg-deb -e "$deb" "$control"
[ "$(cat "$control/conffiles" 2> /dev/null)" = /etc/hvrad/hvrad.conf ] ||
  fail "conffiles: '$(cat "$control/conffiles" 2> /dev/null)', not /etc/hvrad/hvrad.conf"
for script in postinst prerm postrm; do [ -x "$control/$script" ] || fail "no executable $script"; done
# The conffile is the tree's file as it stands: nothing of a build in it, so
# that two packages differ there only where the file does (dpkg asks an admin
# who edited it about each difference).
cmp -s "$root/etc/hvrad/hvrad.conf" "$src/etc/hvrad.conf" || fail "the packaged hvrad.conf differs from etc/hvrad.conf"

# Depends: the package of every library a program needs, libc6 at least of
# the newest symbol version the programs use (hvraws's arc4random needs
# 2.36) and libstdc++6 with a version; beside them what the suite and the
# maintainer scripts run (knxd, the sqlite3 shell, the web server, adduser,
# deb-systemd-helper). libeibclient of a cross tree is a copy
# no package here holds; knxd-tools carries it on the box.
depends=$(field Depends)
depends_on() { tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/ .*//' | grep -Fxq "$1"; }
for p in knxd knxd-tools sqlite3 lighttpd adduser init-system-helpers; do
  depends_on "$p" || fail "Depends lacks $p: $depends"
done
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2> /dev/null)
newest_glibc=0
for f in $files; do
  case "$f" in usr/*bin/*|usr/lib/cgi-bin/*) ;; *) continue ;; esac
  for soname in $(readelf -d "$root/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    p=$(dpkg -S "/lib/$multiarch/$soname" "/usr/lib/$multiarch/$soname" 2> /dev/null | sed -n "s/^\([^:]*\):$arch: .*/\1/p" | head -n 1 || true)
    if [ -z "$p" ] && [ "$soname" = libeibclient.so.0 ]; then p=knxd-tools; fi
    [ -n "$p" ] || { fail "$f needs $soname, which no package of $arch holds"; continue; }
    depends_on "$p" || fail "$f needs $soname of $p, which Depends lacks: $depends"
  done
  v=$(readelf -V "$root/$f" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1 || true)
  newest_glibc=$(printf '%s\n%s\n' "$newest_glibc" "$v" | sort -V | tail -n 1)
done
libc=$(tr ',' '\n' <<< "$depends" | sed -n 's/^ *libc6 (>= \([0-9.]*\))$/\1/p')
[ -n "$libc" ] && dpkg --compare-versions "$libc" ge "$newest_glibc" ||
  fail "the programs use GLIBC_$newest_glibc, Depends asks for libc6 '${libc:-no version}': $depends"
grep -Eq '(^|, )libstdc\+\+6 \(>= [0-9]' <<< "$depends" || fail "Depends names libstdc++6 without a version: $depends"

# The unit starts hvrad as an installer does, forking, with the pid file of
# the configuration; the changelog's newest entry is this version.
unit="$root/lib/systemd/system/hvrad.service"
unit_key() { sed -n "s/^$1=//p" "$unit"; }
[ "$(unit_key ExecStart)" = "/usr/sbin/hvrad -f /etc/hvrad/hvrad.conf" ] || fail "the unit's ExecStart: $(unit_key ExecStart)"
[ "$(unit_key Type)" = forking ] || fail "the unit's Type: $(unit_key Type)"
# The stop brings the RAM-disk databases to flash with the packaged hvraswap.
[ "$(unit_key ExecStop)" = /usr/sbin/hvraswap ] || fail "the unit's ExecStop: $(unit_key ExecStop)"
# A reload is the SIGHUP on which hvrad reads its configuration again.
[ "$(unit_key ExecReload)" = '/bin/kill -HUP $MAINPID' ] || fail "the unit's ExecReload: '$(unit_key ExecReload)'"
pid_file=$(sed -n 's/^HVRA_PID_FILE *//p' "$root/etc/hvrad/hvrad.conf")
[ "$(realpath -m "$(unit_key PIDFile)")" = "$(realpath -m "$pid_file")" ] ||
  fail "the unit's PIDFile $(unit_key PIDFile) is not the configuration's $pid_file"
# The installed README points to nothing the box lacks: no link into the
# source tree, whose files the package does not carry.
# Its one link into the folder, to the box's admin page, leads there, and
# that page links to nothing else.
doc="$root/usr/share/doc/halvora"
links=$(grep -o '\]([^)]*)' "$doc/README.md" "$doc/box.md" | sed 's/^[^:]*://' | grep -Ev '^\]\((https?://|#)' | sort -u |
        while read -r link; do target=${link#](}; target=${target%)}; target=${target%%#*}; [ -f "$doc/$target" ] || printf '%s ' "$link"; done || true)
[ -z "$links" ] || fail "the installed README or box page links to files the package lacks: $links"
grep -q '](box.md)' "$doc/README.md" || fail "the installed README does not lead to the box's admin page"
top=$(zcat "$root/usr/share/doc/halvora/changelog.Debian.gz" | head -n 1)
[ "$top" = "halvora ($version) unstable; urgency=medium" ] || fail "the changelog's newest entry: $top"

# The empty databases under the configuration's names, each of its own kind
# (the schema file's database, db/<kind>.sql, as the tree built it), and the
# main one without the demo's plant.
for pair in Halvora:main HalvoraQEG:energyguard HalvoraTrack:track HalvoraGEN:general; do
  cmp -s "$root/usr/share/halvora/${pair%%:*}.db" "$build/db/${pair#*:}.db" ||
    fail "usr/share/halvora/${pair%%:*}.db is not the empty ${pair#*:} database"
done
objects=$(sqlite3 "$root/usr/share/halvora/Halvora.db" 'SELECT count(*) FROM HVRAD_OBJECT;' 2>&1) || true
[ "$objects" = 0 ] || fail "Halvora.db is not empty: HVRAD_OBJECT holds '$objects'"

# ---- 1b. The version of a later tree ----------------------------------------
later="$work/later"
if git clone -q --shared "$src" "$later" 2> "$work/clone.log"; then
  git -C "$later" checkout -q "$(git -C "$src" rev-parse HEAD)"
  clean=$(version_of "$later")
  [ "$(version_of "$later")" = "$clean" ] || fail "one tree gave two versions: $clean, $(version_of "$later")"
  echo "# changed" >> "$later/cmake/package/changelog"
  dirty=$(version_of "$later")
  git -C "$later" -c user.name=test -c user.email=test@halvora.example commit -qam "a later commit"
  next=$(version_of "$later")
  dpkg --compare-versions "$dirty" gt "$clean" || fail "uncommitted changes gave $dirty, not above the commit's $clean"
  dpkg --compare-versions "$next" gt "$dirty" || fail "the later commit gave $next, not above $dirty"
  dpkg --compare-versions "$clean" gt 3.0.18 || fail "$clean is not above the packages of 3.0.18 without a revision"
else
  fail "git clone of the tree: $(cat "$work/clone.log")"
fi

# ---- 2. The plain install and a second one ---------------------------------
stage="$work/stage"
install_into() { DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 || { cat "$work/install.log"; return 1; }; }
install_into || fail "cmake --install"
for f in hvrad.conf Halvora.db HalvoraQEG.db HalvoraTrack.db HalvoraGEN.db; do
  [ -f "$stage/etc/hvrad/$f" ] || fail "the plain install left no /etc/hvrad/$f"
done
if [ "$failed" -eq 0 ]; then
  echo "HVRA_LOG_LEVEL 3  # the installer's" >> "$stage/etc/hvrad/hvrad.conf"
  sqlite3 "$stage/etc/hvrad/HalvoraTrack.db" 'CREATE TABLE written_by_the_suite (x);'
  echo 'not the program' > "$stage/usr/sbin/hvrad"
  install_into || fail "the second cmake --install"
  tail -n 1 "$stage/etc/hvrad/hvrad.conf" | grep -q "the installer's" ||
    fail "the second install replaced the edited configuration"
  [ "$(sqlite3 "$stage/etc/hvrad/HalvoraTrack.db" "SELECT count(*) FROM sqlite_master WHERE name = 'written_by_the_suite';")" = 1 ] ||
    fail "the second install replaced the track database"
  [ "$(head -c 4 "$stage/usr/sbin/hvrad" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "the second install did not put hvrad in place again"
fi

[ "$failed" -eq 0 ] && echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, $(wc -l <<< "$files") files; versions: $clean < $dirty < $next"
exit "$failed"
