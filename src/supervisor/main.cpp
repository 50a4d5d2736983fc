// hvrad: everything it does lives in the supervisor library.
#include "hvrad_main.h"

int main(int argc, char** argv) { return hvrad_main(argc, argv); }
