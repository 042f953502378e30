// Test data of a few kinds, the same for the same kind, size and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Kinds of sample_data: 0 text-like words, 1 incompressible bytes, 2 steeply
// skewed bytes (long literal codes), 3 runs of random length, 4 repeats
// from far back (long distances).
constexpr int DATA_KINDS = 5;
std::vector<uint8_t> sample_data(int kind, size_t size, uint32_t seed);
