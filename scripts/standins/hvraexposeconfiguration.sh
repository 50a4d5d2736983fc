#!/bin/sh
# Recording stand-in for the expose script
# (/usr/local/bin/hvraexposeconfiguration.sh), called by the core as
#     hvraexposeconfiguration.sh FILE EXPOSE|HIDE NAME
#
# Appends one line per call to /var/run/hvraexposeconfiguration.calls (or
# HVRAEXPOSE_RECORD): each argument in angle brackets, then "present" or
# "absent" for FILE. Then exits as /var/run/hvraexposeconfiguration.exit (or
# HVRAEXPOSE_EXIT_FILE) tells (a number, or a signal name), 0 when there is
# none. It exposes nothing.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
if [ -f "${1-}" ]; then state=present; else state=absent; fi
printf '%s %s\n' "$(standin_argv "$@")" "$state" >> "${HVRAEXPOSE_RECORD:-/var/run/hvraexposeconfiguration.calls}"
standin_exit_as_told "${HVRAEXPOSE_EXIT_FILE:-/var/run/hvraexposeconfiguration.exit}"
exit 0
