# Cross build of a console stub that runs on any Linux of its architecture:
# a static executable on musl's C library (Debian's musl-dev for the target),
# compiled by Debian's GCC for the target. The stub takes only header-only
# pieces of the C++ library, so it links no C++ runtime: a C++ symbol left
# undefined is a link error here, never a dependency.
# The including file sets TOVRIN_GNU_TARGET (the compiler's prefix),
# TOVRIN_MUSL_TARGET (musl's multiarch folder) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOVRIN_GNU_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${TOVRIN_GNU_TARGET}-g++)

set(musl_include /usr/include/${TOVRIN_MUSL_TARGET})
set(musl_lib /usr/lib/${TOVRIN_MUSL_TARGET})
if(NOT EXISTS ${musl_lib}/libc.a)
  message(FATAL_ERROR "No musl for ${TOVRIN_MUSL_TARGET} in ${musl_lib}: run scripts/install-deps.sh")
endif()

function(tovrin_compiler_answer variable)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ARGN} OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${variable} "${answer}" PARENT_SCOPE)
endfunction()
tovrin_compiler_answer(gcc_include -print-file-name=include)
tovrin_compiler_answer(crtbegin -print-file-name=crtbeginT.o)
tovrin_compiler_answer(crtend -print-file-name=crtend.o)
tovrin_compiler_answer(libgcc -print-libgcc-file-name)
# The compiler's C++ headers, in its own order.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -Wp,-v /dev/null OUTPUT_QUIET ERROR_VARIABLE search)
string(REGEX MATCHALL "\n [^\n]*/c\\+\\+/[^\n]*" cxx_dirs "${search}")
set(cxx_includes "")
foreach(dir IN LISTS cxx_dirs)
  string(STRIP "${dir}" dir)
  string(APPEND cxx_includes " -isystem ${dir}")
endforeach()

# musl's headers in place of glibc's. The C++ headers come first, since they
# include the C headers behind them; the compiler's own (cpuid.h, the
# intrinsics) come last; glibc_compat holds what the C++ headers ask of
# glibc that musl leaves out. Threadsafe statics would need the C++ runtime.
# These are part of the rules, not of CMAKE_<LANG>_FLAGS, so that flags given
# on the command line add to them instead of replacing them.
set(c_system "-nostdinc -isystem ${musl_include} -isystem ${gcc_include} -fno-pie")
set(cxx_system
    "-nostdinc -isystem ${CMAKE_CURRENT_LIST_DIR}/glibc_compat${cxx_includes} -isystem ${musl_include} -isystem ${gcc_include} -fno-pie -fno-threadsafe-statics")
set(CMAKE_C_COMPILE_OBJECT "<CMAKE_C_COMPILER> ${c_system} <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> -c <SOURCE>")
set(CMAKE_CXX_COMPILE_OBJECT "<CMAKE_CXX_COMPILER> ${cxx_system} <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> -c <SOURCE>")

# Static, at a fixed address: musl's start files and C library, then libgcc
# for what the processor lacks (64-bit division on i686).
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE
      "<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> -static -no-pie -nostdlib ${musl_lib}/crt1.o ${musl_lib}/crti.o ${crtbegin} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${musl_lib}/libc.a ${libgcc} ${crtend} ${musl_lib}/crtn.o")
endforeach()
# Every byte of the stub is carried by every self-extractor: stripped,
# without unwind tables (nothing unwinds: no exceptions, and the escape is a
# longjmp), without the page of padding that keeps code apart from read-only
# data nor the one that ends a RELRO region, which musl's static start never
# protects anyway.
set(CMAKE_C_FLAGS_INIT "-fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_CXX_FLAGS_INIT "-fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-s -Wl,--gc-sections -Wl,-z,noseparate-code -Wl,-z,norelro -Wl,--build-id=none")

set(CMAKE_FIND_ROOT_PATH ${musl_lib})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
