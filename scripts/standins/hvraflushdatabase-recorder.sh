#!/bin/sh
# Recording stand-in for the database flush script
# (/usr/local/bin/hvraflushdatabase.sh), called by the general and track
# database managers as
#     hvraflushdatabase.sh DATABASE STATEMENTFILE FSREMOUNTNEEDED
#
# Appends one line per call to /var/run/hvraflushdatabase.calls (or the file
# named by HVRAFLUSH_RECORD): each argument in angle brackets, then the
# statement file's mode in octal ("<...><...><...><...> 600"). Appends the
# statement file's text to /var/run/hvraflushdatabase.files (or
# HVRAFLUSH_FILES). Then exits as /var/run/hvraflushdatabase.exit (or
# HVRAFLUSH_EXIT_FILE) tells (a number, or a signal name), 0 when there is
# none. It never touches the database or the statement file.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
record=${HVRAFLUSH_RECORD:-/var/run/hvraflushdatabase.calls}
files=${HVRAFLUSH_FILES:-/var/run/hvraflushdatabase.files}
exit_file=${HVRAFLUSH_EXIT_FILE:-/var/run/hvraflushdatabase.exit}

statements=${2-}
mode=$(stat -c %a "$statements" 2>/dev/null || echo none)
printf '%s %s\n' "$(standin_argv "$@")" "$mode" >> "$record"
if [ -f "$statements" ]; then cat "$statements" >> "$files"; fi

standin_exit_as_told "$exit_file"
exit 0
