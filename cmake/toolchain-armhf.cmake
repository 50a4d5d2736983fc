# The box: 32-bit ARM, hard-float (Debian armhf). The x86-only gateway loops
# are off (HVRA_X86 follows CMAKE_SYSTEM_PROCESSOR).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HVRA_CROSS_TRIPLET arm-linux-gnueabihf)
set(HVRA_CROSS_MULTIARCH arm-linux-gnueabihf)
set(HVRA_CROSS_DEBARCH armhf)
set(HVRA_CROSS_QEMU /usr/bin/qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
# Every object here comes from this one compiler, so GCC 7.1's change in how
# some aggregates are passed on ARM concerns no caller of ours; its notes
# would bury real warnings.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
