#!/bin/sh
# Stand-in for the date-time script /usr/local/bin/hvradatetimechange.sh, a
# program outside the suite that sets the controller's clock. The core's EIB
# receiver calls it as
#     hvradatetimechange.sh YYYY-MM-DD HH:MM:SS
# and relies only on its exit status. The stand-in never touches the clock.
#
# It appends one line per call to /var/run/hvradatetimechange.calls (or the
# file named by HVRADATETIME_RECORD), each argument in angle brackets.
# /var/run/hvradatetimechange.exit (or HVRADATETIME_EXIT_FILE) tells it how
# to end: a number is its exit status, a signal name ends it by that signal;
# without the file it exits 0.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
record=${HVRADATETIME_RECORD:-/var/run/hvradatetimechange.calls}
exit_file=${HVRADATETIME_EXIT_FILE:-/var/run/hvradatetimechange.exit}

standin_record "$record" "$@"
standin_exit_as_told "$exit_file"
exit 0
