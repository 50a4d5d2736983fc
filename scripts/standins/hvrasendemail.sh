#!/bin/sh
# Recording stand-in for the mail sender (/usr/local/bin/hvrasendemail.sh,
# HVRA_MAIL_SEND_SCRIPT), called as
#     hvrasendemail.sh MAILFILE SENDER OBJECTJSON
#
# Appends one line per call to /var/run/hvrasendemail.calls (or
# HVRASENDEMAIL_RECORD): each argument in angle brackets. Then exits as
# /var/run/hvrasendemail.exit (or HVRASENDEMAIL_EXIT_FILE) tells (a number,
# or a signal name), 0 when there is none. It sends nothing.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record "${HVRASENDEMAIL_RECORD:-/var/run/hvrasendemail.calls}" "$@"
standin_exit_as_told "${HVRASENDEMAIL_EXIT_FILE:-/var/run/hvrasendemail.exit}"
exit 0
