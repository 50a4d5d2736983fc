#!/bin/sh
# Stand-in for the database swap script (HVRA_SWAP_DATABASE_SCRIPT, by default
# /usr/local/bin/hvraswapdatabase.sh), a program outside the suite. The
# database managers call it as
#     hvraswapdatabase.sh PREVIOUSFILE NEXTFILE FSREMOUNTNEEDED
# and rely only on its exit status.
#
# The stand-in appends one line per call to /var/run/hvraswapdatabase.calls
# (or the file named by HVRASWAP_RECORD), each argument in angle brackets; a
# copy run as a user who may not write there (the suite's, on a box) does its
# work without the record.
# When /var/run/hvraswapdatabase.exit (or HVRASWAP_EXIT_FILE) holds a number
# (or a signal name) it ends so and touches nothing; otherwise it copies
# PREVIOUSFILE onto NEXTFILE, as the real script moves the database, and
# exits 0.
#
# NEXTFILE is never written in place: the copy goes to a new file beside it,
# is flushed to the disk and then renamed over NEXTFILE, so that a crash or a
# power loss at any moment leaves either the old or the new database whole.
# Left-over partial copies of an earlier, interrupted run are removed first.
#
# The swapper asks for the swaps; the script only copies. At a start the
# suite takes the flash copy to the RAM disk, unless the RAM-disk copy left by
# the suite's last run holds writes that never reached flash (the suite ended
# without a swap: a crash, a SIGTERM without hvraswap first): then it is kept
# and copied to flash first. What tells the two apart is a record the swapper
# keeps beside the RAM-disk copy ("<RAM-disk file>.swapped"): the flash file as
# its last answered swap left it (device, inode, size, modification and change
# time). So the script writes NEXTFILE only when it is called, and nothing else
# writes the flash copy while the suite runs; a database or a backup that the
# admin puts there with the suite stopped is a changed file, and the next start
# runs on it.
#
# For crash tests: when /var/run/hvraswapdatabase.hold (or HVRASWAP_HOLD_FILE)
# exists, the stand-in writes half of the copy, records its pid in
# /var/run/hvraswapdatabase.copying (or HVRASWAP_COPYING_FILE) and waits there
# to be killed.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
record=${HVRASWAP_RECORD:-/var/run/hvraswapdatabase.calls}
exit_file=${HVRASWAP_EXIT_FILE:-/var/run/hvraswapdatabase.exit}
hold_file=${HVRASWAP_HOLD_FILE:-/var/run/hvraswapdatabase.hold}
copying_file=${HVRASWAP_COPYING_FILE:-/var/run/hvraswapdatabase.copying}

standin_record "$record" "$@"
standin_exit_as_told "$exit_file"

previous=${1-}
next=${2-}
if [ -f "$previous" ] && [ -n "$next" ] && [ "$previous" != "$next" ]; then
  dir=$(dirname "$next")
  mkdir -p "$dir" || exit 1
  rm -f "$next".swap.*
  partial=$(mktemp "$next.swap.XXXXXX") || exit 1
  # The new file keeps the mode the database had (mktemp makes it 0600).
  if [ -e "$next" ]; then reference=$next; else reference=$previous; fi
  chmod --reference="$reference" "$partial" || {
    rm -f "$partial"
    exit 1
  }
  if [ -e "$hold_file" ]; then
    size=$(wc -c < "$previous")
    head -c $((size / 2)) "$previous" > "$partial"
    sync "$partial"
    echo $$ > "$copying_file"
    exec sleep 600
  fi
  cp "$previous" "$partial" && sync "$partial" && mv -f "$partial" "$next" && sync "$dir" || {
    rm -f "$partial"
    exit 1
  }
fi
exit 0
