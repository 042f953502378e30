/*
 * Builds test bytes from a std::mt19937 seeded with seed, whose sequence the C++ standard fixes,
 * so a kind, size and seed give the same data everywhere. Each pass appends one chunk of the
 * chosen kind, and any kind above 3 behaves as 4. Chunks can overshoot, so the result is cut to
 * size at the end.
 */
#include "sample_data.h"

#include <cstring>
#include <random>

std::vector<uint8_t> sample_data(int kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data;
  data.reserve(size);
  static const char* const words[] = {"window ", "stream ",   "block ", "the ",     "of ",     "length ",
                                      "\n",      "distance ", "code, ", "Huffman ", "table. ", "0x1F "};
  while (data.size() < size) {
    switch (kind) {
      case 0: {  // text-like
        const char* w = words[rng() % 12];
        data.insert(data.end(), w, w + strlen(w));
        break;
      }
      case 1:  // incompressible
        data.push_back(static_cast<uint8_t>(rng()));
        break;
      case 2: {  // steeply skewed bytes: long literal codes
        unsigned b = 0;
        while (b < 255 && (rng() & 3) != 0) ++b;
        data.push_back(static_cast<uint8_t>(b * 37));
        break;
      }
      case 3:  // runs of random length
        data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
        break;
      default: {  // repeats from far back: long distances
        if (data.size() > 1000 && rng() % 4 != 0) {
          // from stays below size - 200 and n is at most 192, so every byte read already exists.
          size_t from = rng() % (data.size() - 200);
          size_t n = 3 + rng() % 190;
          for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
        } else {
          data.push_back(static_cast<uint8_t>(rng()));
        }
        break;
      }
    }
  }
  data.resize(size);
  return data;
}
