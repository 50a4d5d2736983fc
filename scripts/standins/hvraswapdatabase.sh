#!/bin/sh
# Stand-in for the database swap script (HVRA_SWAP_DATABASE_SCRIPT, by default
# /usr/local/bin/hvraswapdatabase.sh), a program outside the suite. The
# database managers call it as
#     hvraswapdatabase.sh PREVIOUSFILE NEXTFILE FSREMOUNTNEEDED
# and rely only on its exit status.
#
# The stand-in appends one line per call to /var/run/hvraswapdatabase.calls
# (or the file named by HVRASWAP_RECORD), each argument in angle brackets.
# When /var/run/hvraswapdatabase.exit (or HVRASWAP_EXIT_FILE) holds a number
# it exits with that number and touches nothing; otherwise it copies
# PREVIOUSFILE onto NEXTFILE, as the real script moves the database, and
# exits 0.
record=${HVRASWAP_RECORD:-/var/run/hvraswapdatabase.calls}
exit_file=${HVRASWAP_EXIT_FILE:-/var/run/hvraswapdatabase.exit}

line=
for arg in "$@"; do line="$line<$arg>"; done
echo "$line" >> "$record"

if [ -s "$exit_file" ]; then
  read -r status < "$exit_file"
  exit "$status"
fi
if [ -f "$1" ] && [ -n "$2" ] && [ "$1" != "$2" ]; then
  mkdir -p "$(dirname "$2")" && cp "$1" "$2" || exit 1
fi
exit 0
