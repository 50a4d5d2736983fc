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
# HVRAFLUSH_FILES). Then exits with the number held in
# /var/run/hvraflushdatabase.exit (or HVRAFLUSH_EXIT_FILE), 0 when there is
# none. It never touches the database or the statement file.
record=${HVRAFLUSH_RECORD:-/var/run/hvraflushdatabase.calls}
files=${HVRAFLUSH_FILES:-/var/run/hvraflushdatabase.files}
exit_file=${HVRAFLUSH_EXIT_FILE:-/var/run/hvraflushdatabase.exit}

line=
for arg in "$@"; do line="$line<$arg>"; done
mode=$(stat -c %a "$2" 2>/dev/null || echo none)
echo "$line $mode" >> "$record"
[ -f "$2" ] && cat "$2" >> "$files"

if [ -s "$exit_file" ]; then
  read -r status < "$exit_file"
  exit "$status"
fi
exit 0
