// What the processor offers the codec's faster paths, asked of it once. x86
// only. Internal to the codec.
#pragma once

enum ProcessorFeature : unsigned {
  PROCESSOR_BMI2 = 1,
  // PCLMULQDQ and SSE4.1.
  PROCESSOR_CLMUL = 2,
  // VPCLMULQDQ and AVX2, with the AVX registers saved by the operating system.
  PROCESSOR_CLMUL_WIDE = 4,
};

// The ProcessorFeatures this processor has.
unsigned processor_features();
