#!/bin/sh
# Database flush script (/usr/local/bin/hvraflushdatabase.sh), run by the
# general and track database managers at DB-FLUSH as
#     hvraflushdatabase.sh DATABASE STATEMENTFILE FSREMOUNTNEEDED
# STATEMENTFILE holds the manager's transaction log as one transaction
# ("BEGIN TRANSACTION;" ... "COMMIT;"). The sqlite3 shell reads it on its
# standard input and stops at the first failing statement, so the
# transaction is applied whole or not at all; the exit status is the shell's,
# and the manager keeps its log when it is not 0. The shell runs in its safe
# mode: no line of the file can run a command or open another file. The statement file is
# removed either way: the manager writes a new one for every flush.
#
# FSREMOUNTNEEDED is accepted and not used: the databases this script writes
# live on the RAM disk, which is always mounted read-write.
. "$(dirname "$(readlink -f "$0")")/standin-preamble.sh"
db=${1-}
file=${2-}
if [ -z "$db" ] || [ ! -f "$file" ]; then
  echo "hvraflushdatabase.sh: usage: DATABASE STATEMENTFILE FSREMOUNTNEEDED" >&2
  exit 2
fi
status=0
sqlite3 -safe -bail "$db" < "$file" || status=$?
rm -f "$file"
exit "$status"
