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
# A signal handler may be entered on a stack aligned to 4 bytes only (qemu-user
# enters them so), and an SSE2 spill needs 16: a function that needs more
# than 4 aligns its own frame.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
