# Cross build for 32-bit ARM (Debian armhf) with the multiarch -dev packages;
# test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# The programs load the multiarch armhf libraries (/lib/ld-linux-armhf.so.3 and
# /usr/lib/arm-linux-gnueabihf); the cross toolchain's own copy of the C library
# is an older build, and mixing the two crashes threaded programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "")
# Debian's name for the target: its hardening flags and the package's architecture.
set(ORVIK_DEBIAN_ARCH armhf CACHE STRING "")
