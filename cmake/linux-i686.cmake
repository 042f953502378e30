# The static console stub for i686 Linux (see linux-musl.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOVRIN_GNU_TARGET i686-linux-gnu)
set(TOVRIN_MUSL_TARGET i386-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
