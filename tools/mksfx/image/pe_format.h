// The PE format beside what the stub reads of it too (format/sfx_header.h):
// offsets within the file header (behind the 4-byte signature), the optional
// header and a section header; and the stub's headers read and patched at
// offsets they give themselves, each checked against the stub's size.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "archive/archive_input.h"
#include "format/little_endian.h"

constexpr uint32_t PE_SIGNATURE = 0x00004550;
constexpr uint32_t PE_SIGNATURE_SIZE = 4;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint32_t FILE_HEADER_SIZE = 20;
constexpr uint32_t FILE_NUMBER_OF_SECTIONS = 2;
constexpr uint32_t FILE_SIZE_OF_OPTIONAL_HEADER = 16;
constexpr uint32_t OPTIONAL_SIZE_OF_INITIALIZED_DATA = 8;
constexpr uint32_t OPTIONAL_SECTION_ALIGNMENT = 32;
constexpr uint32_t OPTIONAL_FILE_ALIGNMENT = 36;
constexpr uint32_t OPTIONAL_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPTIONAL_SIZE_OF_HEADERS = 60;
constexpr uint32_t OPTIONAL_NUMBER_OF_DATA_DIRECTORIES = 92;
constexpr uint32_t OPTIONAL_DATA_DIRECTORIES = 96;
constexpr uint32_t DATA_DIRECTORY_SIZE = 8;
constexpr uint32_t RESOURCE_DIRECTORY = 2;
constexpr uint32_t CERTIFICATE_DIRECTORY = 4;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t SECTION_VIRTUAL_SIZE = 8;
constexpr uint32_t SECTION_VIRTUAL_ADDRESS = 12;
constexpr uint32_t SECTION_RAW_SIZE = 16;
constexpr uint32_t SECTION_RAW_POINTER = 20;
constexpr uint32_t SECTION_CHARACTERISTICS = 36;

inline size_t checked(const Bytes& b, size_t at, size_t count) {
  if (at > b.size() || count > b.size() - at) throw std::out_of_range("the stub's headers point past its end");
  return at;
}
inline uint16_t get16(const Bytes& b, size_t at) { return read_u16(b.data() + checked(b, at, 2)); }
inline uint32_t get32(const Bytes& b, size_t at) { return read_u32(b.data() + checked(b, at, 4)); }
inline void set16(Bytes& b, size_t at, uint32_t v) { write_u16(b.data() + checked(b, at, 2), v); }
inline void set32(Bytes& b, size_t at, uint32_t v) { write_u32(b.data() + checked(b, at, 4), v); }
inline uint64_t align_up(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }
