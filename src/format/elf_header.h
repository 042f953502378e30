// The ELF header of a console stub, as the stub and mksfx both read it: the
// stubs are little-endian executables of 32 bits (i686) or 64 bits (x86-64,
// aarch64), and the two classes place the entry point and end the header
// differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/little_endian.h"

constexpr uint32_t ELF_CLASS_OFFSET = 4;
constexpr uint8_t ELF_CLASS_32 = 1;
constexpr uint8_t ELF_CLASS_64 = 2;
constexpr uint32_t ELF_DATA_OFFSET = 5;
constexpr uint8_t ELF_LITTLE_ENDIAN = 1;
// The entry point follows e_type, e_machine and e_version in both classes:
// 32 bits wide in ELF32, 64 in ELF64.
constexpr uint32_t ELF_ENTRY_OFFSET = 24;
constexpr uint32_t ELF32_HEADER_SIZE = 52;
constexpr uint32_t ELF64_HEADER_SIZE = 64;

inline bool is_elf(const uint8_t* bytes, size_t length) {
  return length >= 4 && memcmp(bytes,
                               "\x7F"
                               "ELF",
                               4) == 0;
}

struct ElfHeader {
  bool known;                  // a whole little-endian header of either class
  uint32_t size;               // of the header: with SFX_CRC_AFTER_HEADERS the image check begins here
  uint32_t entry, entry_high;  // the entry point's halves; ELF32's upper half is 0
};

// The header at the start of `length` bytes that begin with the ELF magic.
// Inlined into each caller, where the length is often a constant: out of
// line it costs the Windows stub, which never is an ELF file, 80 bytes more.
inline __attribute__((always_inline)) ElfHeader read_elf_header(const uint8_t* bytes, size_t length) {
  const uint8_t elf_class =
      length > ELF_DATA_OFFSET && bytes[ELF_DATA_OFFSET] == ELF_LITTLE_ENDIAN ? bytes[ELF_CLASS_OFFSET] : 0;
  const uint32_t size = elf_class == ELF_CLASS_32   ? ELF32_HEADER_SIZE
                        : elf_class == ELF_CLASS_64 ? ELF64_HEADER_SIZE
                                                    : 0;
  if (size == 0 || length < size) return ElfHeader{};
  return {true, size, read_u32(bytes + ELF_ENTRY_OFFSET),
          elf_class == ELF_CLASS_64 ? read_u32(bytes + ELF_ENTRY_OFFSET + 4) : 0};
}
