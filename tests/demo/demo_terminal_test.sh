#!/usr/bin/env bash
# The demo at a person's terminal, 60 columns by 24 rows in tmux: while the
# suite stays up, its status line is rewritten in place on one row and the
# hint for the second shell stays on screen (a terminal that tells no width
# gets the whole line); Ctrl-C ends the demo with the walk-through's status,
# and an hvrad that ends during the wait ends the demo with a line that says
# so (by the pid the hint gave, hvrad's own end line after it) and a
# non-zero status. Two demos run at once, one for each ending, each
# in the sandbox of its own that the demo makes.
#
#   tests/demo/demo_terminal_test.sh SRC BUILD
#
# It runs itself inside the sandbox runner, so the tmux server and both
# demos end with it.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
command -v tmux > /dev/null || { echo "tmux is missing: scripts/install-deps installs it"; exit 1; }
if [ "${HVRA_SANDBOX:-}" != 1 ]; then
  exec "$build/tests/hvra-sandbox" --keep "$src" --keep "$build" -- bash "$0" "$src" "$build"
fi

cat > /tmp/demo-tmux.conf <<'CONF'
set -g remain-on-exit on
set -g history-limit 10000
set -g default-size 60x24
CONF
tmx() { tmux -L demo -f /tmp/demo-tmux.conf "$@"; }
# The demo's status, once it ends, in /tmp/demo-<session>.status.
cat > /tmp/run-demo.sh <<'RUN'
bash "$1" "$2"
echo $? > "$3"
RUN
for s in ended stopped; do
  tmx new-session -d -s "$s" -x 60 -y 24 "bash /tmp/run-demo.sh '$src/scripts/demo' '$build' /tmp/demo-$s.status"
done

failed=0
fail() { echo "FAILED ($1): $2"; failed=1; }
# The rows on screen, or with "all" every row the pane ever held.
rows() { if [ "${2:-}" = all ]; then tmx capture-pane -p -t "$1" -S -; else tmx capture-pane -p -t "$1"; fi; }
# Waits up to $1 seconds for the command that follows to succeed.
within() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.5
  done
}
status_shown() { rows "$1" | grep -q 'demo: the suite is up ('; }
# The seconds the status line shows.
status_seconds() {
  rows "$1" | sed -n 's/.*demo: the suite is up (\([0-9]*\)m\([0-9][0-9]\)s).*/\1 \2/p' | tail -n 1 |
    awk '{ print $1 * 60 + $2 }'
}
rewritten_since() { local now; now=$(status_seconds "$1"); [ -n "$now" ] && [ "$now" -ge "$2" ]; }
ended() { [ -s "/tmp/demo-$1.status" ]; }
show() { echo "--- the pane of '$1':"; rows "$1" all | sed 's/^/| /'; }

for s in ended stopped; do
  if ! within 300 status_shown "$s"; then
    fail "$s" "no status line within 300 s"
    show "$s"
    exit 1
  fi
done
for s in ended stopped; do
  # Five rewrites at least: a status line that wraps leaves a row behind at
  # each, and the hint above moves up.
  first=$(status_seconds "$s")
  within 30 rewritten_since "$s" $((first + 5)) || fail "$s" "the status line was not rewritten"
  count=$(rows "$s" all | grep -c 'the suite is up (' || true)
  [ "$count" -eq 1 ] || fail "$s" "the status line stands on $count rows, not one"
  longest=$(rows "$s" | grep 'the suite is up (' | awk '{ print length($0) }' | sort -n | tail -n 1)
  [ "${longest:-0}" -lt 60 ] || fail "$s" "the status line fills the row ($longest columns)"
  rows "$s" | grep -q '^demo: the suite stays up; Ctrl-C stops it' ||
    fail "$s" "the hint for the second shell is no longer on screen"
done

# A person's second shell: hvrad's pid as the hint gives it.
host_pid=$(tmx capture-pane -p -J -t ended -S - | sed -n 's/.*(as root: nsenter -t \([0-9]*\) -a bash).*/\1/p' | tail -n 1)
if [ -n "$host_pid" ] && [ "$(cat /proc/"$host_pid"/comm 2> /dev/null)" = hvrad ]; then
  kill -TERM "$host_pid"
else
  fail ended "the hint names no running hvrad ('$host_pid')"
fi
# A terminal that tells no width gets the whole status line.
stty -F "$(tmx display-message -p -t stopped '#{pane_tty}')" cols 0
whole_status() { tmx capture-pane -p -J -t stopped | grep -q 'demo: the suite is up (.*; Ctrl-C stops it$'; }
within 30 whole_status || fail stopped "no whole status line at a terminal of no width"
tmx send-keys -t stopped C-c

for s in ended stopped; do
  within 120 ended "$s" || { fail "$s" "the demo did not end within 120 s"; continue; }
  code=$(cat "/tmp/demo-$s.status")
  joined=$(tmx capture-pane -p -J -t "$s" -S -)
  if [ "$s" = ended ]; then
    [ "$code" != 0 ] || fail ended "the demo ended with 0 after hvrad ended"
    # It names hvrad by the pid the hint gave, and shows hvrad's end line.
    grep -q "demo: hvrad (pid $host_pid) ended while the suite was up; its log from its end line on:" <<< "$joined" ||
      fail ended "the demo did not say that hvrad ($host_pid) ended"
    sed -n '/demo: hvrad (pid [0-9]*) ended/,$p' <<< "$joined" | sed -n 2p | grep -q '\[hvrad\] Exiting program' ||
      fail ended "the lines after the demo's end line do not begin with hvrad's end line"
  else
    # Ctrl-C ends it with the walk-through's verdict.
    want=1
    ! grep -q 'demo: every step did what it says' <<< "$joined" || want=0
    [ "$code" = "$want" ] || fail stopped "Ctrl-C ended the demo with $code, not $want"
    ! grep -q 'ended while the suite was up' <<< "$joined" || fail stopped "Ctrl-C was taken for hvrad's end"
  fi
done

[ "$failed" -eq 0 ] || { show ended; show stopped; }
tmx kill-server 2> /dev/null || true
exit "$failed"
