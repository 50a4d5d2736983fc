// qhnnet: the cloud access agent of the box. Everything is in the library;
// see qhnnet_agent.h.
#include <string>
#include <vector>

#include "qhnnet_agent.h"

int main(int argc, char** argv) { return qhnnet_main(std::vector<std::string>(argv + 1, argv + argc)); }
