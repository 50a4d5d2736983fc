// The index-permission sync of the Solvo web server: the calling process
// becomes the sync script. Nothing in the suite runs it yet; a caller forks
// first, as for the product tests.
#pragma once

// Replaces the process with /usr/local/bin/hvrasyncsolvoindexpermissions.sh
// (no argument, the environment unchanged). Returns -1 only when the script
// cannot be started.
int sync_solvo_index_permissions();
