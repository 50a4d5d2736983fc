# Sourced by the install tests that run the installed files in the sandbox.
# stage_install NAME [cmake --install arguments...]: outside the sandbox,
# installs the build ($build, prefix /usr as in the package) into a staging
# root, $work/root, in a folder NAME.XXXXXX of the build tree that is removed
# at the end. The root's /lib goes under its /usr/lib, as on a merged-/usr
# box (Debian's), so that a layer of the root's /usr carries it.
stage_install() {
  work=$(mktemp -d "$build/$1.XXXXXX")
  shift
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT
  if ! DESTDIR="$work/root" cmake --install "$build" --prefix /usr "$@" > "$work/install.log" 2>&1; then
    echo "FAILED: cmake --install"; cat "$work/install.log"; exit 1
  fi
  if [ -d "$work/root/lib" ]; then
    mkdir -p "$work/root/usr/lib"
    cp -a "$work/root/lib/." "$work/root/usr/lib/"
  fi
}

# staged_in_sandbox NAME [cmake --install arguments...]: stage_install, then
# runs the calling script ($0 "$src" "$build") again inside the sandbox runner
# with STAGE naming the root, and exits with its status. Inside the sandbox
# it returns at once.
staged_in_sandbox() {
  [ "${HVRA_SANDBOX:-}" != 1 ] || return 0
  local status=0
  stage_install "$@"
  STAGE="$work/root" "$build/tests/hvra-sandbox" --keep "$src" --keep "$build" -- bash "$0" "$src" "$build" || status=$?
  exit $status
}
