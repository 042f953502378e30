# Run by `cpack -G External` once the project is installed into its staging
# folder: a self-extractor of that tree for each of CPACK_TOVRIN_PLATFORMS.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
set(CPACK_EXTERNAL_BUILT_PACKAGES "")
foreach(platform IN LISTS CPACK_TOVRIN_PLATFORMS)
  if(platform STREQUAL "windows")
    set(suffix win32.exe)
    set(options ${CPACK_TOVRIN_WINDOWS_OPTIONS})
    # Given first, so that the project's own --version-info wins.
    if(CPACK_PACKAGE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
      list(PREPEND options --version-info "version=${CPACK_PACKAGE_VERSION}")
    endif()
    list(PREPEND options --version-info "product=${CPACK_PACKAGE_NAME}")
  elseif(platform MATCHES "^linux-")
    set(suffix ${platform}.run)
    set(options ${CPACK_TOVRIN_LINUX_OPTIONS})
  else()
    message(FATAL_ERROR "CPACK_TOVRIN_PLATFORMS: no platform ${platform}; mksfx --platform takes windows, "
                        "linux-x86_64, linux-i686 and linux-aarch64")
  endif()
  set(output "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${suffix}")
  execute_process(COMMAND "${CPACK_TOVRIN_MKSFX}" --platform ${platform} ${CPACK_TOVRIN_OPTIONS} ${options}
                          -o "${output}" -- "${tree}/." RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "mksfx could not make ${output}")
  endif()
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${output}")
endforeach()
