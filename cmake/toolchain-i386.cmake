# The 32-bit x86 build (Debian i386): HVRA_X86 is on, as on the 64-bit host.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HVRA_CROSS_TRIPLET i686-linux-gnu)
set(HVRA_CROSS_MULTIARCH i386-linux-gnu)
set(HVRA_CROSS_DEBARCH i386)
set(HVRA_CROSS_QEMU /usr/bin/qemu-i386)
# The x87 unit keeps intermediate results in 80 bits, so a result's rounding
# depends on where the compiler leaves it (20.47 x 100 truncates to 2046, not
# 2047; a two-byte KNX float decodes a digit off). SSE2 arithmetic rounds every
# step to its type, as the box's ARM and the 64-bit host do.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
