# Cross build for the board's processor: 32-bit little-endian MIPS, where
# long and pointers are 4 bytes and plain char is signed. Uses Debian's cross
# compiler and runs the programs under user-mode emulation:
#
#   apt-get install -y g++-mipsel-linux-gnu qemu-user
#
# Debian's cross compiler finds its C library in /usr/mipsel-linux-gnu by
# itself, so no --sysroot is passed; the emulator is pointed there with -L,
# or it cannot find the dynamic loader. The loader is also told to look
# there first: where a multiarch libc6:mipsel is installed too, the host's
# loader cache names its libraries, and a C library of another build than the
# cross loader's crashes the program.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(MICOM_CROSS_TRIPLE mipsel-linux-gnu)
set(MICOM_CROSS_ROOT /usr/${MICOM_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${MICOM_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MICOM_CROSS_TRIPLE}-g++)

find_program(MICOM_QEMU_MIPSEL qemu-mipsel REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MICOM_QEMU_MIPSEL} -L ${MICOM_CROSS_ROOT} -E LD_LIBRARY_PATH=${MICOM_CROSS_ROOT}/lib)

# Libraries and headers come from the target's root, programs from the host.
# Host-only libraries (readline and the like) are therefore not found, and
# what needs them is left out of the build.
set(CMAKE_FIND_ROOT_PATH ${MICOM_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MICOM_CROSS_TRIPLE}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# 64-bit atomics are library calls on this processor. Linked only where used,
# so the modules, linked without the standard libraries, stay free of it.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-Wl,--push-state,--as-needed -latomic -Wl,--pop-state")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-Wl,--push-state,--as-needed -latomic -Wl,--pop-state")

# The test programs are listed by running them under the emulator, just
# before the tests run, rather than as a step of the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
