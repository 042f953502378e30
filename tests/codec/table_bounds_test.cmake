# Runs table_bound for the code-length code and for the distance codes of
# both layouts, and checks ENOUGH_CODE_LENGTH_SLOTS, ENOUGH_DISTANCE_SLOTS and
# ENOUGH_FAST_DISTANCE_SLOTS in the decoder's header against it.
function(check_bound constant)
  execute_process(COMMAND ${BOUND} ${ARGN} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "table_bound ${ARGN} failed")
  endif()
  file(STRINGS ${HEADER} line REGEX "${constant} = [0-9]+")
  string(REGEX MATCH "= ([0-9]+)" ignored "${line}")
  set(declared "${CMAKE_MATCH_1}")
  if(NOT found EQUAL declared)
    message(FATAL_ERROR "table_bound ${ARGN}: the tables can take ${found} slots; inflate.h declares ${declared}")
  endif()
  message(STATUS "${constant}: at most ${found} slots, as declared")
endfunction()
check_bound(ENOUGH_CODE_LENGTH_SLOTS 19 7 7)
check_bound(ENOUGH_DISTANCE_SLOTS 30 6 15)
check_bound(ENOUGH_FAST_DISTANCE_SLOTS 30 8 15 fast)
