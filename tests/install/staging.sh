# Sourced by the install tests that run the installed files in the sandbox.
# staged_in_sandbox NAME [cmake --install arguments...]: outside the sandbox,
# installs the build ($build, prefix /usr as in the package) into a staging
# root in a folder NAME.XXXXXX of the build tree, removed at the end, then
# runs the calling script ($0 "$src" "$build") again inside the sandbox runner
# with STAGE naming the root, and exits with its status. Inside the sandbox
# it returns at once.
staged_in_sandbox() {
  [ "${HVRA_SANDBOX:-}" != 1 ] || return 0
  local status=0
  work=$(mktemp -d "$build/$1.XXXXXX")
  shift
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT
  if ! DESTDIR="$work/root" cmake --install "$build" --prefix /usr "$@" > "$work/install.log" 2>&1; then
    echo "FAILED: cmake --install"; cat "$work/install.log"; exit 1
  fi
  STAGE="$work/root" "$build/tests/hvra-sandbox" --keep "$src" --keep "$build" -- bash "$0" "$src" "$build" || status=$?
  exit $status
}
