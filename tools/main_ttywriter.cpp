// ttywriter: one frame onto a serial line (see ttywriter_process.cpp).
#include "ttywriter_process.h"

int main(int argc, char** argv) { return ttytool::ttywriter_main(argc, argv); }
