# cmake -DSCDOC=... -DSOURCE=page.1.scd -DROFF=page.1 -P man_page.cmake:
# the man page in roff, and compressed beside it as Debian installs it.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${ROFF} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${ROFF})
  message(FATAL_ERROR "scdoc could not read ${SOURCE}")
endif()
execute_process(COMMAND gzip -9nc ${ROFF} OUTPUT_FILE ${ROFF}.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${ROFF}")
endif()
