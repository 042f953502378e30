# The static console stub for aarch64 Linux (see linux-musl.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOVRIN_GNU_TARGET aarch64-linux-gnu)
set(TOVRIN_MUSL_TARGET aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
