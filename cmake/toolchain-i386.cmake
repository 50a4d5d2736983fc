# The 32-bit x86 build (Debian i386): HVRA_X86 is on, as on the 64-bit host.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HVRA_CROSS_TRIPLET i686-linux-gnu)
set(HVRA_CROSS_MULTIARCH i386-linux-gnu)
set(HVRA_CROSS_DEBARCH i386)
set(HVRA_CROSS_QEMU /usr/bin/qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
