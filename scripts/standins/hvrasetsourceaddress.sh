#!/bin/sh
# Set-source-address script (/usr/local/bin/hvrasetsourceaddress.sh, setting
# HVRA_SET_SOURCE_ADDRESS_SCRIPT), run when the box's KNX source address
# changes as
#     hvrasetsourceaddress.sh NAMESERVICEFILE ADDRESS 1
# with ADDRESS as four hexadecimal digits. The real script belongs to the
# box's platform; the stand-in writes EIB_HW_ADDRESS=ADDRESS into the
# name-service file (replacing an earlier one, keeping the other words) and
# appends its arguments to /var/run/hvrasetsourceaddress.calls (or to the file
# named by SETSOURCEADDRESS_RECORD). When /var/run/hvrasetsourceaddress.exit
# (or SETSOURCEADDRESS_EXIT) holds a status or a signal name, it ends so
# before it writes anything.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
record=${SETSOURCEADDRESS_RECORD:-/var/run/hvrasetsourceaddress.calls}
standin_record "$record" "$(basename "$0")" "$@"
standin_exit_as_told "${SETSOURCEADDRESS_EXIT:-/var/run/hvrasetsourceaddress.exit}"
file=${1-}
address=${2-}
if [ -z "$file" ] || [ -z "$address" ]; then
  echo "hvrasetsourceaddress.sh: usage: NAMESERVICEFILE ADDRESS 1" >&2
  exit 2
fi
mkdir -p "$(dirname "$file")"
kept=
if [ -f "$file" ]; then
  kept=$(grep -iv '^EIB_HW_ADDRESS=' "$file" || :)
fi
{
  [ -z "$kept" ] || printf '%s\n' "$kept"
  printf 'EIB_HW_ADDRESS=%s\n' "$address"
} > "$file.tmp"
mv "$file.tmp" "$file"
