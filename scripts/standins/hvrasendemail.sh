#!/bin/sh
# Recording stand-in for the mail sender (/usr/local/bin/hvrasendemail.sh,
# HVRA_MAIL_SEND_SCRIPT), called as
#     hvrasendemail.sh MAILFILE SENDER OBJECTJSON
#
# Appends one line per call to /var/run/hvrasendemail.calls (or
# HVRASENDEMAIL_RECORD): each argument in angle brackets; copies the e-mail
# file as it found it to /var/run/hvrasendemail.file and writes its own
# process id to /var/run/hvrasendemail.pid. When /var/run/hvrasendemail.sleep
# holds a number of seconds it sleeps that long first (in a child, as a real
# sender's own programs would run). Then exits as /var/run/hvrasendemail.exit
# (or HVRASENDEMAIL_EXIT_FILE) tells (a number, or a signal name), 0 when
# there is none. It sends nothing.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record "${HVRASENDEMAIL_RECORD:-/var/run/hvrasendemail.calls}" "$@"
if [ -f "${1-}" ]; then cat "$1" > /var/run/hvrasendemail.file; fi
echo $$ > /var/run/hvrasendemail.pid
if [ -s /var/run/hvrasendemail.sleep ]; then sleep "$(cat /var/run/hvrasendemail.sleep)"; fi
standin_exit_as_told "${HVRASENDEMAIL_EXIT_FILE:-/var/run/hvrasendemail.exit}"
exit 0
