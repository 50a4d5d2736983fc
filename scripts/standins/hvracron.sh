#!/bin/sh
# Recording stand-in for the crontab installer (/usr/local/bin/hvracron.sh,
# HVRA_CRON_INSTALL_SCRIPT), called by the core's crontab service as
#     hvracron.sh CRONTABFILE
#
# Appends one line per call to /var/run/hvracron.calls (or HVRACRON_RECORD):
# each argument in angle brackets. Then exits as /var/run/hvracron.exit (or
# HVRACRON_EXIT_FILE) tells (a number, or a signal name), 0 when there is
# none. It installs nothing.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record "${HVRACRON_RECORD:-/var/run/hvracron.calls}" "$@"
standin_exit_as_told "${HVRACRON_EXIT_FILE:-/var/run/hvracron.exit}"
exit 0
