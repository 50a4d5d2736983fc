// hvrad: everything it does lives in the supervisor library.
#include "startutil.h"

int main(int argc, char** argv) { return hvrad_main(argc, argv); }
