# Cross build for the head unit: 32-bit ARM, hard float (Debian armhf), with
# Debian's cross compilers and the armhf multiarch packages installed beside
# the host's (scripts/test-armhf.sh installs them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# GCC notes every by-value std::initializer_list whose passing changed in
# GCC 7.1; everything here, Qt included, is built by one later GCC.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Host tools (moc, pkg-config) from the host; everything linked from armhf.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(Qt5_DIR /usr/lib/arm-linux-gnueabihf/cmake/Qt5 CACHE PATH "Qt 5 for armhf")

set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# ctest runs each test program under qemu-user, and only inside the sandbox
# of scripts/test-armhf.sh: the guard refuses anywhere else.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/armhf-emulator.sh)
