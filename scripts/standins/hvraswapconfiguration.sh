#!/bin/sh
# Stand-in for the configuration swap script (HVRA_SWAP_CONFIGURATION_SCRIPT,
# by default /usr/local/bin/hvraswapconfiguration.sh), a program outside the
# suite. The SQLite swapper calls it as
#     hvraswapconfiguration.sh server|touch
# and relies only on its exit status.
#
# The stand-in appends one line per call to /var/run/hvraswapconfiguration.calls
# (or the file named by HVRASWAPCONF_RECORD), each argument in angle brackets.
# /var/run/hvraswapconfiguration.exit (or HVRASWAPCONF_EXIT_FILE) tells it how
# to end: a number is its exit status, a signal name (KILL, TERM ...) ends it
# by that signal; without the file it exits 0.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
record=${HVRASWAPCONF_RECORD:-/var/run/hvraswapconfiguration.calls}
exit_file=${HVRASWAPCONF_EXIT_FILE:-/var/run/hvraswapconfiguration.exit}

standin_record "$record" "$@"
standin_exit_as_told "$exit_file"
exit 0
