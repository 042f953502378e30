// The C++ headers of Debian's GCC were configured for glibc and test its
// version with __GLIBC_PREREQ, which musl does not define: no glibc at all.
#pragma once

#include_next <features.h>

#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
