# Sourced by every stand-in script under scripts/standins, first thing:
#     . "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
# The stand-ins are installed as copies (the tests copy them to the fixed
# script paths, the demo to /usr/local/bin), so this file must lie beside each
# copy; readlink -f also finds it through a symbolic link to the source tree.
#
# Strict mode: a stand-in that goes wrong must fail where it goes wrong, not
# record half a call and exit 0, which a test would take for the script's
# answer. Unset arguments are read as ${1-}: a caller that passes too few
# still gets the script's own answer.
set -eu

# The call's arguments, each in angle brackets: "<a><b c><>". printf, not
# echo: dash's echo would turn a backslash in an argument into another byte.
standin_argv() {
  standin_line=
  for standin_arg in "$@"; do standin_line="$standin_line<$standin_arg>"; done
  printf '%s' "$standin_line"
}

# standin_record FILE ARG...: appends the arguments as one line to FILE, the
# record the tests and the demo read. The tests and the demo run as root; a
# copy that a box runs as its script runs as the suite's user, who may not
# write /var/run: there the call goes unrecorded, with a line on standard
# error, and the script does its work all the same. (A record the tests
# expect and do not find fails them anyway.)
standin_record() {
  standin_file=$1
  shift
  if ! { printf '%s\n' "$(standin_argv "$@")" >> "$standin_file"; } 2> /dev/null; then
    printf '%s: cannot record the call in %s, going on without it\n' "${0##*/}" "$standin_file" >&2
  fi
}

# standin_exit_as_told FILE: when FILE holds anything, ends the script as its
# first line says: a number is the exit status, a signal name (KILL, TERM,
# STOP ...) is sent to the script itself; a script stopped and continued
# exits 0. Returns when FILE is missing or empty.
standin_exit_as_told() {
  [ -s "$1" ] || return 0
  # A last line without its newline still counts.
  read -r standin_how < "$1" || :
  [ -n "$standin_how" ] || return 0
  case "$standin_how" in
    [0-9]*) exit "$standin_how" ;;
    *) kill -s "$standin_how" $$ ;;
  esac
  exit 0
}
