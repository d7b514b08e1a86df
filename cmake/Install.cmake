# What `cmake --install` puts on an author's build machine, and the Debian
# package `ostrel-tools` that CPack makes of the same files:
#   bin/OstrelPack                       the Linux packing tool (this tree)
#   share/ostrel/win32/Ostrel.exe        the 32-bit unpacker and launcher, built by
#   share/ostrel/win32/Lumbra.exe        the 32-bit tree and collected in dist/
#   share/cmake/Ostrel/                  the package configuration: find_package(Ostrel)
#   share/doc/ostrel-tools/              README.md, LICENSE, copyright
# This tree cannot build 32-bit Windows code: it takes the stubs from
# OSTREL_STUB_DIR, which scripts/package.sh fills by building the 32-bit tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_STUB_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH
    "Where the 32-bit Ostrel.exe and Lumbra.exe to install are (the 32-bit tree's dist/)")
set(OSTREL_STUB_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ostrel/win32)
set(OSTREL_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/cmake/Ostrel)
set(OSTREL_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrel-tools)

install(TARGETS OstrelPack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${OSTREL_STUB_DIR}/Ostrel.exe ${OSTREL_STUB_DIR}/Lumbra.exe DESTINATION ${OSTREL_STUB_INSTALL_DIR})

# Debian's copyright file: the LICENSE text, indented, with "." for its empty lines.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/copyright
        DESTINATION ${OSTREL_DOC_INSTALL_DIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/OstrelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OstrelConfig.cmake
  INSTALL_DESTINATION ${OSTREL_CONFIG_INSTALL_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR OSTREL_STUB_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OstrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/OstrelConfig.cmake ${CMAKE_BINARY_DIR}/OstrelConfigVersion.cmake
        DESTINATION ${OSTREL_CONFIG_INSTALL_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Ostrel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packing tool and 32-bit stubs for Ostrel setup packages")
set(CPACK_PACKAGE_DESCRIPTION
    "OstrelPack makes a self-extracting Windows setup package from the Ostrel unpacker, a configuration and payload files, and checks and lists built packages. With the 32-bit unpacker and launcher, and a CMake package: find_package(Ostrel) and ostrel_add_package().")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Ostrel authors <authors@ostrel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, wine64, osslsigncode")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
