#!/bin/sh
# Stand-in for the index-permission sync script
# /usr/local/bin/hvrasyncsolvoindexpermissions.sh, which fixes the permissions
# of the Solvo web server's index files. It is run with no argument.
#
# It appends one line per call to /var/run/hvrasyncsolvoindexpermissions.calls
# (its arguments, each in angle brackets) and ends as
# /var/run/hvrasyncsolvoindexpermissions.exit tells: a number is its exit
# status, a signal name ends it by that signal; without the file it exits 0.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record /var/run/hvrasyncsolvoindexpermissions.calls "$@"
standin_exit_as_told /var/run/hvrasyncsolvoindexpermissions.exit
exit 0
