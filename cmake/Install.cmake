# What `cmake --install` puts on an author's build machine, and the Debian
# package `ostrel-tools` that CPack makes of the same files:
#   bin/OstrelPack                       the Linux packing tool (this tree)
#   share/ostrel/win32/Ostrel.exe        the 32-bit unpacker and launcher, built by
#   share/ostrel/win32/Lumbra.exe        the 32-bit tree and collected in dist/
#   share/ostrel/win64/                  the x86_64 twins of the stubs and WatchRun.exe,
#                                        for trying packages under Wine (`OstrelPack try`),
#                                        never for customers (README.txt there says so)
#   share/man/man1/OstrelPack.1          the manual page
#   share/bash-completion/completions/OstrelPack
#   share/cmake/Ostrel/                  the package configuration: find_package(Ostrel)
#   share/doc/ostrel-tools/              README.md, LICENSE, copyright, changelog.gz
#   share/doc/ostrel-tools/examples/     an author's CMake project and a CI recipe
# This tree cannot build 32-bit Windows code: it takes the stubs from
# OSTREL_STUB_DIR, which scripts/package.sh fills by building the 32-bit tree,
# and the twins from OSTREL_WIN64_DIR, which it fills from the 64-bit tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_STUB_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH
    "Where the 32-bit Ostrel.exe and Lumbra.exe to install are (the 32-bit tree's dist/)")
set(OSTREL_WIN64_DIR "" CACHE PATH
    "Where the x86_64 Ostrel.exe, Lumbra.exe and WatchRun.exe to install as test stubs are; empty: none")
set(OSTREL_STUB_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ostrel/win32)
set(OSTREL_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/cmake/Ostrel)
set(OSTREL_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrel-tools)

install(TARGETS OstrelPack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${OSTREL_STUB_DIR}/Ostrel.exe ${OSTREL_STUB_DIR}/Lumbra.exe DESTINATION ${OSTREL_STUB_INSTALL_DIR})
if(OSTREL_WIN64_DIR)
  install(FILES ${OSTREL_WIN64_DIR}/Ostrel.exe ${OSTREL_WIN64_DIR}/Lumbra.exe ${OSTREL_WIN64_DIR}/WatchRun.exe
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel/win64)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/pack/commands/win64-README.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel/win64
          RENAME README.txt)
endif()
# The route to an emulated 32-bit Wine, which `OstrelPack try` takes for a
# 32-bit package where the machine's Wine runs no 32-bit programs.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/wine32-namespace.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel)
# Both written from the tool's table of options when it is built (tools/pack).
install(FILES ${OSTREL_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${OSTREL_BASH_COMPLETION}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME OstrelPack)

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
# Debian's changelog, compressed as Debian keeps it; -n leaves out the time,
# so that the package is the same bytes from the same sources.
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/doc/changelog OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz
                RESULT_VARIABLE changelog_status)
if(NOT changelog_status EQUAL 0)
  message(FATAL_ERROR "cannot compress doc/changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/copyright
              ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${OSTREL_DOC_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${OSTREL_DOC_INSTALL_DIR}/examples)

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
    "OstrelPack makes a self-extracting Windows setup package from the Ostrel unpacker, a configuration and payload files, and checks and lists built packages. With the 32-bit unpacker and launcher, their x86_64 twins for trying packages under Wine (not for customers), and a CMake package: find_package(Ostrel) and ostrel_add_package().")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Ostrel authors <authors@ostrel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Wine is only needed to try packages: recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine64")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, osslsigncode")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
