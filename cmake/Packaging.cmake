# A Debian package of the installation: `cpack -G DEB` in a build folder. Installs under
# /usr; the package's dependencies are read from the programs' shared libraries.
set(CPACK_PACKAGE_NAME "${TESSALY_EXECUTABLE_NAME}")
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vantorel Tessaly menu-bar application, loxo-cli and the Kestrum login launcher")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantorel <support@vantorel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
# Qt loads the SVG image and icon plugins at run time, where no linker sees them. The
# General tab asks dig which protocol the resolver answers on; links open through
# xdg-open, without which only the address is shown.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, bind9-dnsutils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The relations above, which no linker checks, are checked in the plain build's tests: the
# package is built (in a folder of the test's own) and its fields read; no root needed.
if(LOXO_BUILD_APP AND LOXO_SANITIZE STREQUAL "" AND NOT LOXO_FUZZ)
  add_test(NAME package_relations
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/package-relations-test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(package_relations PROPERTIES LABELS package SKIP_RETURN_CODE 77
    ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND}" TIMEOUT 120)
endif()
