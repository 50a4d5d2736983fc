// The product-test run: the calling process becomes the product-test script.
// A caller that goes on afterwards forks first and runs this in its child;
// the script's exit status is then the child's.
#pragma once

// Replaces the process with /usr/local/bin/hvraquessarunproducttests.sh (no
// argument, the environment unchanged). Returns -1 only when the script
// cannot be started.
int quessa_run_product_tests();
