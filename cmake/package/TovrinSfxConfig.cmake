# find_package(TovrinSfx): the mksfx of this installation, and a CPack
# generator that makes self-extractors of a project's install tree:
#
#   find_package(TovrinSfx REQUIRED)
#   set(CPACK_TOVRIN_PLATFORMS linux-x86_64 windows)
#   set(CPACK_TOVRIN_LINUX_OPTIONS --temp --run ./install.sh)
#   include(CPack)
#
# `cpack -G External` then writes NAME-VERSION-linux-x86_64.run and
# NAME-VERSION-win32.exe of CPACK_PACKAGE_NAME and CPACK_PACKAGE_VERSION.
#   CPACK_TOVRIN_PLATFORMS        the stubs, as mksfx --platform names them
#                                 (default linux-x86_64)
#   CPACK_TOVRIN_OPTIONS          mksfx options for every self-extractor
#   CPACK_TOVRIN_LINUX_OPTIONS    ... for the Linux ones only
#   CPACK_TOVRIN_WINDOWS_OPTIONS  ... for the Windows one only (--icon ...);
#                                 its product name and version are the
#                                 package's unless given here
get_filename_component(_tovrin_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(TOVRIN_MKSFX "${_tovrin_prefix}/bin/mksfx" CACHE FILEPATH "mksfx, which makes the self-extractors")
unset(_tovrin_prefix)
if(NOT EXISTS "${TOVRIN_MKSFX}")
  set(TovrinSfx_FOUND FALSE)
  set(TovrinSfx_NOT_FOUND_MESSAGE "no mksfx at ${TOVRIN_MKSFX}")
  return()
endif()

set(CPACK_TOVRIN_MKSFX "${TOVRIN_MKSFX}")
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TovrinSfxPackage.cmake")
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
