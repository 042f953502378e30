# The static console stub for x86_64 Linux (see linux-musl.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOVRIN_GNU_TARGET x86_64-linux-gnu)
set(TOVRIN_MUSL_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
