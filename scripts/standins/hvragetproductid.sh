#!/bin/sh
# Product tag script (/usr/local/bin/hvragetproductid.sh), run by the core as
#     hvragetproductid.sh FILE
# It writes the box's product tag id into FILE and exits 0. The stand-in
# records each call in /var/run/hvragetproductid.calls, writes the content of
# /var/run/hvragetproductid.id (nothing when it is missing) and then ends as
# /var/run/hvragetproductid.exit tells (0 when it is missing).
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record /var/run/hvragetproductid.calls "$@"
file=${1-}
if [ -z "$file" ]; then
  echo "hvragetproductid.sh: usage: FILE" >&2
  exit 2
fi
if [ -f /var/run/hvragetproductid.id ]; then
  cat /var/run/hvragetproductid.id > "$file"
fi
standin_exit_as_told /var/run/hvragetproductid.exit
exit 0
