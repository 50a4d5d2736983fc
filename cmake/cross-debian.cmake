# Shared part of the cross toolchain files: Debian's cross compiler for
# HVRA_CROSS_TRIPLET, libraries from the multiarch folders of the foreign
# architecture (HVRA_CROSS_MULTIARCH, which differs from the compiler's
# triplet on i386), programs (sqlite3, pkg-config) from the host, and the test
# programs run by qemu-user since the kernel here has no binfmt handler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HVRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HVRA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HVRA_CROSS_MULTIARCH})

# knxd-dev is not co-installable across architectures; scripts/install-deps
# unpacks the foreign copy here.
set(HVRA_CROSS_EXTRA_ROOT "/opt/hvra-cross/${HVRA_CROSS_DEBARCH}" CACHE PATH
    "Folder holding the foreign architecture's knxd client library")
list(APPEND CMAKE_PREFIX_PATH "${HVRA_CROSS_EXTRA_ROOT}/usr")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Debian ships no <triplet>-pkg-config here: point the host's at the foreign
# .pc files, so that no find module takes a host library as a hint.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${HVRA_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")

set(CMAKE_CROSSCOMPILING_EMULATOR ${HVRA_CROSS_QEMU})
