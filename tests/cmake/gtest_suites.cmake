# One test for each suite of a GoogleTest program, rather than a process for
# each case: most cases take a millisecond, and starting a sanitized process
# takes longer. The suites are listed after each build (as
# gtest_discover_tests lists cases), so that new ones need no configure.
set(TOVRIN_LIST_SUITES ${CMAKE_CURRENT_LIST_DIR}/list_gtest_suites.cmake)

function(tovrin_gtest_suites target prefix)
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DPREFIX=${prefix}
            -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -DOUTPUT=${listed} -P ${TOVRIN_LIST_SUITES}
    BYPRODUCTS ${listed}
    VERBATIM)
  file(WRITE ${include} "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nelse()\n"
                        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
