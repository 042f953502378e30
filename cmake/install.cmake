# What `cmake --install` puts under the prefix (mksfx in bin/, the stubs in
# lib/tovrin-sfx/, where mksfx looks for them from its own folder, the man
# pages, the shell completion and the CMake package that makes
# self-extractors through CPack), and the Debian package of it all.
include(GNUInstallDirs)

# The stubs that ship come from the cross builds, gathered by `make build`;
# without them this build's own console stub is installed as the x86-64 one.
set(TOVRIN_SHIPPED_STUBS "" CACHE PATH "The folder holding the four shipped stubs (make build's build/bin)")
if(TOVRIN_SHIPPED_STUBS)
  install(PROGRAMS ${TOVRIN_SHIPPED_STUBS}/tovrin-sfx ${TOVRIN_SHIPPED_STUBS}/tovrin-sfx-linux-i686
                   ${TOVRIN_SHIPPED_STUBS}/tovrin-sfx-linux-aarch64 DESTINATION ${TOVRIN_STUB_FOLDER})
  install(FILES ${TOVRIN_SHIPPED_STUBS}/tovrin-sfx.exe DESTINATION ${TOVRIN_STUB_FOLDER})
else()
  install(TARGETS tovrin-sfx RUNTIME DESTINATION ${TOVRIN_STUB_FOLDER})
endif()
# mksfx finds lib/ beside its own folder, so that one level it must be.
install(TARGETS mksfx RUNTIME DESTINATION bin)

# The man pages, from their scdoc sources, compressed as Debian keeps them.
# Only they need scdoc: without it mksfx and the stubs still build, and an
# install, which would lack the pages, stops saying why.
find_program(SCDOC scdoc)
set(man_pages "")
if(SCDOC)
  foreach(page mksfx tovrin-sfx)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.scd)
    set(roff ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(
      OUTPUT ${roff} ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DSOURCE=${source} -DROFF=${roff} -P
              ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Writing the man page ${page}(1)")
    list(APPEND man_pages ${roff} ${roff}.gz)
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "scdoc not found: the man pages are not made, and an install stops")
  install(CODE "message(FATAL_ERROR \"The man pages need scdoc (apt-get install scdoc), then configure again\")")
endif()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

install(FILES ${PROJECT_SOURCE_DIR}/tools/mksfx/completion/mksfx.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mksfx)

# find_package(TovrinSfx) and the CPack generator it brings.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TovrinSfxConfigVersion.cmake COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/TovrinSfxConfig.cmake
              ${PROJECT_SOURCE_DIR}/cmake/package/TovrinSfxPackage.cmake
              ${CMAKE_BINARY_DIR}/TovrinSfxConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cmake/TovrinSfx)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin-sfx)
set(CPACK_PACKAGE_VENDOR "Tovrin Self-Extractor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes self-extracting ZIP archives and installers for Linux and Windows")
set(CPACK_PACKAGE_DESCRIPTION
    "mksfx joins a stub program and a ZIP archive into one executable that unpacks itself,
asking for a folder or at once, and can run a command afterwards (an installer).
Stubs for Linux on x86-64, i686 and aarch64 and for 32-bit Windows are included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tovrin Self-Extractor developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# mksfx's libraries (zlib, libdeflate, liblzma, the C++ library), as
# dpkg-shlibdeps finds them; the stubs are static.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Strips what install(TARGETS) puts in, mksfx; the shipped stubs are copied
# as their builds stripped them.
set(CPACK_STRIP_FILES ON)
include(CPack)
