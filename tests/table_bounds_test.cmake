# Runs table_bound for the distance code and checks ENOUGH_DISTANCE_SLOTS in
# the decoder's header against it.
execute_process(COMMAND ${BOUND} 30 6 15 OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "table_bound failed")
endif()
file(STRINGS ${HEADER} line REGEX "ENOUGH_DISTANCE_SLOTS = [0-9]+")
string(REGEX MATCH "= ([0-9]+)" ignored "${line}")
set(declared "${CMAKE_MATCH_1}")
if(NOT found EQUAL declared)
  message(FATAL_ERROR "the distance tables can take ${found} slots; inflate.h declares ${declared}")
endif()
message(STATUS "distance tables: at most ${found} slots, as declared")
