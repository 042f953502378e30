#include "codec/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace {

// Asked of the processor directly: the compiler's own feature probe would add
// some kilobytes to the stub. AVX registers also need the operating system to
// save them (OSXSAVE, and the SSE and AVX bits of XCR0).
__attribute__((target("xsave"))) unsigned probe_processor() {
  unsigned a, b, c, d;
  unsigned leaf7_b = 0, leaf7_c = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    leaf7_b = b;
    leaf7_c = c;
  }
  unsigned features = (leaf7_b & bit_BMI2) ? PROCESSOR_BMI2 : 0u;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_PCLMUL) || !(c & bit_SSE4_1)) return features;
  features |= PROCESSOR_CLMUL;
  const bool avx_state = (c & bit_OSXSAVE) && (c & bit_AVX) && (_xgetbv(0) & 6) == 6;
  if (avx_state && (leaf7_b & bit_AVX2) && (leaf7_c & bit_VPCLMULQDQ)) features |= PROCESSOR_CLMUL_WIDE;
  return features;
}

}  // namespace

unsigned processor_features() {
  // CPUID is slow, and traps to the hypervisor in a virtual machine.
  static const unsigned features = probe_processor();
  return features;
}

#endif  // defined(__x86_64__) || defined(__i386__)
