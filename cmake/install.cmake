# Installation (cmake --install) and one Debian package per architecture
# (cpack in the build directory). Under the prefix (/usr in the package):
#   <plug-in dir>/libcarplayCtrl.so           the plug-in, where the HMI host loads it
#   bin/carplay-sim                           the simulated head unit
#   lib/<multiarch>/carplay-sim/              its simulation library (private)
#   share/carplay-sim/                        demo.json and the captures (nmea/)
#   share/doc/carplayctrl/README.md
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
set(CARPLAY_SIM_LIB_INSTALL_DIR ${CARPLAY_LIBDIR}/carplay-sim)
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

install(TARGETS carplayCtrl LIBRARY DESTINATION ${CARPLAY_PLUGIN_INSTALL_DIR})
install(TARGETS carplay_sim LIBRARY DESTINATION ${CARPLAY_SIM_LIB_INSTALL_DIR})
install(TARGETS carplay-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CARPLAY_DATA_DIR}/demo.json DESTINATION ${CARPLAY_SIM_DATA_INSTALL_DIR})
# The captures with their licence; the .chk decodes are test material only.
install(DIRECTORY ${CARPLAY_DATA_DIR}/nmea DESTINATION ${CARPLAY_SIM_DATA_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.log" PATTERN "README.md")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CarPlay session plug-in for the in-car HMI, with its simulated head unit")
set(CPACK_PACKAGE_DESCRIPTION
  "libcarplayCtrl.so, the app-control plug-in the HMI host loads, and carplay-sim, a simulated head unit that loads it as the host does.")
set(CPACK_PACKAGE_CONTACT "carplayCtrl maintainers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CARPLAY_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the target's symbols with the target's objdump
  # only when told the host architecture.
  file(WRITE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake "set(ENV{DEB_HOST_ARCH} ${CARPLAY_DEB_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
endif()
include(CPack)
