// ttyreader: the installer's look at a serial line (see ttyreader_process.cpp).
#include "ttyreader_process.h"

int main(int argc, char** argv) { return ttytool::ttyreader_main(argc, argv); }
