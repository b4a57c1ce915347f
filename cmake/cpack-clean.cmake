# Before cpack writes the packages: the ones an earlier run left (an older
# version, a package since renamed) go, so packages/*.deb is one set.
file(GLOB stale "${CPACK_PACKAGE_DIRECTORY}/*.deb")
if(stale)
  file(REMOVE ${stale})
endif()
