# Installation (cmake --install) and the Debian packages per architecture
# (cpack in the build directory), split by who installs them. Under the
# prefix (/usr in the packages, CMAKE_INSTALL_PREFIX for cmake --install):
#   carplayctrl      <plug-in dir>/libcarplayCtrl.so, where the HMI host loads it
#   carplayctrl-record  the same file built with the recorder, in its place
#   carplay-sim      bin/carplay-sim, the simulated head unit with the reference HMI;
#                    share/carplay-sim/ demo.json and the captures (nmea/); its man page;
#                    share/doc/carplay-sim/ the README with the docs/ it links
#   carplayctrl-dev  include/carplayctrl/carplayctrl.h, the plug-in's entry points;
#                    lib/<multiarch>/pkgconfig/carplayctrl.pc; lib/<multiarch>/cmake/carplayctrl/;
#                    docs/qml-api.md, the control object's QML surface; examples/host/, a
#                    desktop host built against these packages
#   libcarplay-platform-sim0     lib/<multiarch>/libcarplay-platform-sim.so.0, the desktop
#                    platform (the simulated head unit) carplay-sim and a desktop host link
#   libcarplay-platform-sim-dev  its header include/carplay-platform-sim/, the .so link,
#                    carplay-platform-sim.pc, lib/<multiarch>/cmake/carplay-platform-sim/
# Each package's share/doc/<package>/ holds its copyright and changelog.
include(GNUInstallDirs)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CARPLAY_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(CARPLAY_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(CARPLAY_PLUGIN_INSTALL_DIR ${CARPLAY_LIBDIR}/hmi/plugins CACHE STRING
  "Folder the HMI host loads its plug-ins from, relative to the installation prefix")
if(IS_ABSOLUTE "${CARPLAY_PLUGIN_INSTALL_DIR}")
  message(FATAL_ERROR "CARPLAY_PLUGIN_INSTALL_DIR must be relative to the installation prefix, "
                      "not \"${CARPLAY_PLUGIN_INSTALL_DIR}\"")
endif()
# The desktop platform is a public library: a host on a desktop links it.
set(CARPLAY_SIM_LIB_INSTALL_DIR ${CARPLAY_LIBDIR})
set(CARPLAY_SIM_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/carplay-sim)

# Paths from the installed carplay-sim to what it needs, so the installed
# tree can sit under any root.
function(carplay_from_bindir out dir)
  file(RELATIVE_PATH rel /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${dir})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()
carplay_from_bindir(CARPLAY_BIN_TO_PLUGIN ${CARPLAY_PLUGIN_INSTALL_DIR})
carplay_from_bindir(CARPLAY_BIN_TO_SIM_LIB ${CARPLAY_SIM_LIB_INSTALL_DIR})
carplay_from_bindir(CARPLAY_BIN_TO_DATA ${CARPLAY_SIM_DATA_INSTALL_DIR})

target_compile_definitions(carplay_sim_host PRIVATE
  CARPLAY_BUILD_ROOT="${CMAKE_BINARY_DIR}"
  CARPLAY_INSTALLED_DATA_DIR="${CARPLAY_BIN_TO_DATA}"
  CARPLAY_INSTALLED_PLUGIN_FILE="${CARPLAY_BIN_TO_PLUGIN}/$<TARGET_FILE_NAME:carplayCtrl>")
set_target_properties(carplay-sim PROPERTIES
  INSTALL_RPATH "$ORIGIN/${CARPLAY_BIN_TO_PLUGIN};$ORIGIN/${CARPLAY_BIN_TO_SIM_LIB}")

# The product is the plug-in without the recorder; the recording build goes
# only into its own package (a full install takes the product), to the same
# place, so one replaces the other.
if(CARPLAY_RECORDER)
  install(TARGETS carplayCtrl_plain LIBRARY DESTINATION ${CARPLAY_PLUGIN_INSTALL_DIR} COMPONENT plugin)
  install(TARGETS carplayCtrl LIBRARY DESTINATION ${CARPLAY_PLUGIN_INSTALL_DIR} COMPONENT record EXCLUDE_FROM_ALL)
else()
  install(TARGETS carplayCtrl LIBRARY DESTINATION ${CARPLAY_PLUGIN_INSTALL_DIR} COMPONENT plugin)
endif()
install(TARGETS carplay_sim LIBRARY DESTINATION ${CARPLAY_SIM_LIB_INSTALL_DIR} COMPONENT platform
  NAMELINK_COMPONENT platform_dev)
install(TARGETS carplay-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
install(FILES ${CARPLAY_DATA_DIR}/demo.json DESTINATION ${CARPLAY_SIM_DATA_INSTALL_DIR} COMPONENT sim)
# The captures with their licence; the .chk decodes are test material only.
install(DIRECTORY ${CARPLAY_DATA_DIR}/nmea DESTINATION ${CARPLAY_SIM_DATA_INSTALL_DIR} COMPONENT sim
  FILES_MATCHING PATTERN "*.log" PATTERN "README.md")

# Debian wants the changelog and the man page compressed, reproducibly.
function(carplay_gzip source out)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${out})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${gz} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${source} failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
carplay_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog.Debian.gz)
carplay_gzip(${PROJECT_SOURCE_DIR}/packaging/carplay-sim.1 carplay-sim.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/carplay-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)

set(CARPLAY_PACKAGE_VERSION 0.1.0)
target_compile_definitions(carplay-sim PRIVATE CARPLAY_VERSION="${CARPLAY_PACKAGE_VERSION}")
set(CARPLAY_DEB_RELEASE 1)
set(CARPLAY_PACKAGES plugin carplayctrl sim carplay-sim dev carplayctrl-dev
  platform libcarplay-platform-sim0 platform_dev libcarplay-platform-sim-dev)
if(CARPLAY_RECORDER)
  list(APPEND CARPLAY_PACKAGES record carplayctrl-record)
endif()
set(components ${CARPLAY_PACKAGES})
while(components)
  list(POP_FRONT components component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # The packages go to head units and integrators, not to Debian's archive,
  # so their first release closes no request for packaging.
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/overrides/${package}
    "# Not uploaded to Debian: no packaging request to close.\n${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/overrides/${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/carplay-sim COMPONENT sim)
# Where the installed README and carplay-sim --help point: docs/ beside the README.
install(FILES ${PROJECT_SOURCE_DIR}/docs/scenarios.md ${PROJECT_SOURCE_DIR}/docs/simulator.md
  ${PROJECT_SOURCE_DIR}/docs/qml-api.md ${PROJECT_SOURCE_DIR}/docs/hmi.png ${PROJECT_SOURCE_DIR}/docs/show.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/carplay-sim/docs COMPONENT sim)

# For integrators: the entry points' header, and where the plug-in lies for
# pkg-config and for find_package(carplayctrl).
install(FILES ${PROJECT_SOURCE_DIR}/carplayCtrl/include/carplayctrl/carplayctrl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/carplayctrl COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/qml-api.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/carplayctrl-dev
  COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/carplayctrl-dev/examples
  COMPONENT dev)
set(CARPLAY_PLUGIN_FILE_NAME $<TARGET_FILE_NAME:carplayCtrl>)
# A pkg-config file naming the prefix it is installed under (taken at install
# time, so the packages' say /usr), so its paths are plain: -I/usr/include.
function(carplay_install_pc name component)
  set(CARPLAY_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${name}.pc.in ${CMAKE_BINARY_DIR}/packaging/${name}.pc.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/${name}.pc INPUT ${CMAKE_BINARY_DIR}/packaging/${name}.pc.in)
  install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/packaging/${name}.pc\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CARPLAY_LIBDIR}/pkgconfig/${name}.pc\" @ONLY)" COMPONENT ${component})
endfunction()
carplay_install_pc(carplayctrl dev)
carplay_install_pc(carplay-platform-sim platform_dev)
include(CMakePackageConfigHelpers)
set(CARPLAY_CMAKE_INSTALL_DIR ${CARPLAY_LIBDIR}/cmake/carplayctrl)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/carplayctrlConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/carplayctrlConfig.cmake.in INSTALL_DESTINATION ${CARPLAY_CMAKE_INSTALL_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CARPLAY_PLUGIN_INSTALL_DIR)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/carplayctrlConfig.cmake
  INPUT ${CMAKE_BINARY_DIR}/packaging/carplayctrlConfig.cmake.in)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/carplayctrlConfigVersion.cmake
  VERSION ${CARPLAY_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/carplayctrlConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/carplayctrlConfigVersion.cmake DESTINATION ${CARPLAY_CMAKE_INSTALL_DIR} COMPONENT dev)

# The desktop platform for a host on a desktop: its header, and the library
# for pkg-config and find_package(carplay-platform-sim).
install(FILES ${PROJECT_SOURCE_DIR}/platform/sim/include/carplay-platform-sim/scenario_player.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/carplay-platform-sim COMPONENT platform_dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/scenarios.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libcarplay-platform-sim-dev COMPONENT platform_dev)
set(CARPLAY_PLATFORM_CMAKE_INSTALL_DIR ${CARPLAY_LIBDIR}/cmake/carplay-platform-sim)
set(CARPLAY_PLATFORM_LINK_NAME $<TARGET_LINKER_FILE_NAME:carplay_sim>)
set(CARPLAY_PLATFORM_SONAME $<TARGET_SONAME_FILE_NAME:carplay_sim>)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/carplay-platform-simConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfig.cmake.in INSTALL_DESTINATION ${CARPLAY_PLATFORM_CMAKE_INSTALL_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CARPLAY_LIBDIR)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfig.cmake
  INPUT ${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfig.cmake.in)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfigVersion.cmake
  VERSION ${CARPLAY_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/carplay-platform-simConfigVersion.cmake
  DESTINATION ${CARPLAY_PLATFORM_CMAKE_INSTALL_DIR} COMPONENT platform_dev)

# ---- Debian package ----
# The architecture is the target's (armhf for the cross build), and Depends
# comes from dpkg-shlibdeps over the installed binaries.
find_program(CARPLAY_DPKG_ARCHITECTURE dpkg-architecture)
if(CARPLAY_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${CARPLAY_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CARPLAY_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT CARPLAY_DEB_ARCH)
  if(CMAKE_CROSSCOMPILING)
    message(WARNING "No Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE} (dpkg-architecture, "
                    "from dpkg-dev): cpack makes no package for this build")
    return()
  endif()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CARPLAY_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME carplayctrl)
set(CPACK_PACKAGE_VERSION ${CARPLAY_PACKAGE_VERSION})
set(CARPLAY_MAINTAINER "carplayCtrl maintainers <carplayctrl@example.org>" CACHE STRING
  "The packages' Maintainer: the project's role address")
set(CPACK_PACKAGE_CONTACT "${CARPLAY_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin sim dev platform platform_dev)
if(CARPLAY_RECORDER)
  list(APPEND CPACK_COMPONENTS_ALL record)
endif()
# Installed under DESTDIR with the packages' own prefix, which the
# pkg-config files take at install time.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-clean.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-ldconfig-trigger.cmake)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CARPLAY_DEB_RELEASE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CARPLAY_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file of the one public library, libcarplay-platform-sim.so.0 (the
# plug-in has no version in its name, and gets none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# carplay-sim links the plug-in of the other package: dpkg-shlibdeps finds it
# in the build tree and leaves the dependency to the explicit Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/carplayCtrl ${CMAKE_BINARY_DIR}/platform/sim
  ${CMAKE_BINARY_DIR}/carplayCtrl/plain)
set(carplay_exact "(= ${CARPLAY_PACKAGE_VERSION}-${CARPLAY_DEB_RELEASE})")

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME carplayctrl)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "CarPlay session plug-in for the in-car HMI
libcarplayCtrl.so, the app-control plug-in the in-car HMI host loads: it
publishes the CarPlay control object to the HMI's QML screens and runs the
session against the device middleware, the audio-source manager and the
positioning service.")

# The recording build for field cars: the same library with the session
# recorder (CARPLAY_RECORD), in place of the product; apt swaps one for the
# other, and what depends on carplayctrl takes either.
set(CPACK_DEBIAN_RECORD_PACKAGE_NAME carplayctrl-record)
set(CPACK_DEBIAN_RECORD_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RECORD_PACKAGE_CONFLICTS carplayctrl)
set(CPACK_DEBIAN_RECORD_PACKAGE_REPLACES carplayctrl)
set(CPACK_DEBIAN_RECORD_PACKAGE_PROVIDES "carplayctrl ${carplay_exact}")
set(CPACK_COMPONENT_RECORD_DESCRIPTION "CarPlay session plug-in for the in-car HMI - recording build
The plug-in of carplayctrl, built with the session recorder: with
CARPLAY_RECORD=FILE in the HMI host's environment, every event crossing the
plug-in's boundary is written to FILE, for carplay-sim to play back at the
desk. For field cars; it replaces carplayctrl.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME carplay-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "carplayctrl ${carplay_exact} | carplayctrl-record ${carplay_exact}, \
libcarplay-platform-sim0 ${carplay_exact}, qml-module-qtquick2, \
qml-module-qtquick-window2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, \
qml-module-qtquick-templates2")
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated head unit for the CarPlay session plug-in
carplay-sim loads the plug-in as the in-car HMI host does and plays the phone,
the device middleware, the audio-source manager and the positioning service:
scenario files, capture replays and, with --hmi, the reference HMI screen.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME carplayctrl-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "carplayctrl ${carplay_exact} | carplayctrl-record ${carplay_exact}, \
qtbase5-dev, qtdeclarative5-dev")
# The example host runs on a desktop against the desktop platform.
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "libcarplay-platform-sim-dev ${carplay_exact}, qml-module-qtquick2, \
qml-module-qtquick-window2")
set(CPACK_COMPONENT_DEV_DESCRIPTION "CarPlay session plug-in for the in-car HMI - development files
The header of the plug-in's entry points and their callback type, a
pkg-config file and a CMake package (find_package(carplayctrl)) naming where
the plug-in lies, the control object's QML surface (qml-api.md), and an
example Qt Quick host for a desktop.")

set(CPACK_DEBIAN_PLATFORM_PACKAGE_NAME libcarplay-platform-sim0)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_PLATFORM_DESCRIPTION "desktop platform for the CarPlay session plug-in
The simulated head unit: the HMI framework, the device middleware, the
audio-source manager and the positioning service the plug-in runs against,
for a host on a desktop to link, and a player of scenario files that plays
the phone's side of a session. carplay-sim runs on it.")

set(CPACK_DEBIAN_PLATFORM_DEV_PACKAGE_NAME libcarplay-platform-sim-dev)
set(CPACK_DEBIAN_PLATFORM_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PLATFORM_DEV_PACKAGE_DEPENDS "libcarplay-platform-sim0 ${carplay_exact}, qtbase5-dev")
set(CPACK_COMPONENT_PLATFORM_DEV_DESCRIPTION "desktop platform for the CarPlay session plug-in - development files
The header of the scenario player, the library's link, a pkg-config file
(carplay-platform-sim) and a CMake package (find_package(carplay-platform-sim))
for a host on a desktop, and the scenario language (scenarios.md).")
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the target's symbols with the target's objdump
  # only when told the host architecture.
  file(WRITE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake "set(ENV{DEB_HOST_ARCH} ${CARPLAY_DEB_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
endif()
include(CPack)
