#!/bin/sh
# Stand-in for the product-test script /usr/local/bin/hvraquessarunproducttests.sh,
# which runs the box's product tests. The core's product-test service runs it
# with no argument and answers with its exit status, or with the number of
# the signal that ended it.
#
# It appends one line per call to /var/run/hvraquessarunproducttests.calls
# (its arguments, each in angle brackets) and ends as
# /var/run/hvraquessarunproducttests.exit tells: a number is its exit status,
# a signal name (KILL ...) ends it by that signal; without the file it exits 0.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
standin_record /var/run/hvraquessarunproducttests.calls "$@"
standin_exit_as_told /var/run/hvraquessarunproducttests.exit
exit 0
