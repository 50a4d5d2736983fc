// hvrad entry point: everything testable lives in the subsystem libraries.
#include <cstdio>

#include "utility.h"

int main(int argc, char** argv) {
    openlogfile();
    banner(stdout);
    if (argc < 2) usage(argv[0]);
    return 1;
}
