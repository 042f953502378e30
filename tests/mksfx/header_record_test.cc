// mksfx's header record for images past 4 GiB and past what it holds, which
// no end-to-end test can make: frame_image is given the size of an archive
// it never writes.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "format/elf_header.h"
#include "format/sfx_header.h"
#include "image/sfx_image.h"

namespace {

constexpr uint64_t GIB = uint64_t{1} << 30;

// A bare console stub: an ELF64 header, then the header record with its
// abilities.
Stub console_stub(uint16_t abilities) {
  Bytes bytes(ELF64_HEADER_SIZE + SFX_HEADER_SIZE, 0);
  // The magic, then the class and the byte order.
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', ELF_CLASS_64, ELF_LITTLE_ENDIAN};
  memcpy(bytes.data(), ident, sizeof ident);
  memcpy(bytes.data() + ELF64_HEADER_SIZE, SFX_MARKER, sizeof SFX_MARKER);
  write_u16(bytes.data() + ELF64_HEADER_SIZE + offsetof(SfxHeader, abilities), abilities);
  return read_stub(bytes);
}

SfxHeader header_of(const Stub& stub, const ImageFrame& frame) {
  SfxHeader header;
  memcpy(&header, frame.front.data() + stub.header_at, sizeof header);
  return header;
}

uint64_t wide(uint32_t low, uint16_t high) { return low | uint64_t{high} << 32; }

// The facts of an archive of `size` bytes at the end of the image, whose
// end record is its last 22 bytes.
ArchiveFacts facts_for(const Stub& stub, uint64_t size, uint64_t total, const std::string& zip64_need) {
  const uint64_t archive_offset = plan_image(stub, SfxOptions{}).archive_offset;
  return ArchiveFacts{archive_offset + size - END_RECORD_SIZE, total, false, true, 0, zip64_need};
}

std::string refusal(const Stub& stub, uint64_t size, const ArchiveFacts& facts) {
  try {
    frame_image(stub, SfxOptions{}, size, facts);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(HeaderRecord, ImagePast4GiBHasItsHighHalves) {
  const Stub stub = console_stub(STUB_READS_ZIP64);
  const ArchiveFacts facts = facts_for(stub, 5 * GIB, 6 * GIB + 7, "entry big of 4 GiB or more");
  const ImageFrame frame = frame_image(stub, SfxOptions{}, 5 * GIB, facts);
  const SfxHeader h = header_of(stub, frame);
  EXPECT_EQ(wide(h.end_record_offset, h.end_record_offset_high), facts.end_record_offset);
  EXPECT_EQ(wide(h.total_uncompressed, h.total_uncompressed_high), 6 * GIB + 7);
  EXPECT_EQ(wide(h.checked_end, h.checked_end_high), frame.size);
  EXPECT_EQ(frame.crc_end, frame.size);
}

TEST(HeaderRecord, ImageBelow4GiBLeavesTheHighHalvesZero) {
  // The total alone may pass 4 GiB; a stub that keeps to 32 bits has it capped.
  for (const uint16_t abilities : {uint16_t{0}, STUB_READS_ZIP64}) {
    const Stub stub = console_stub(abilities);
    const uint64_t total = abilities ? 5 * GIB : UINT32_MAX;
    const ImageFrame frame = frame_image(stub, SfxOptions{}, GIB, facts_for(stub, GIB, 5 * GIB, ""));
    const SfxHeader h = header_of(stub, frame);
    EXPECT_EQ(h.end_record_offset_high, 0);
    EXPECT_EQ(h.checked_end_high, 0);
    EXPECT_EQ(wide(h.total_uncompressed, h.total_uncompressed_high), total);
  }
}

TEST(HeaderRecord, WhatTheStubOrTheRecordCannotHoldIsRefused) {
  const Stub zip64 = console_stub(STUB_READS_ZIP64), older = console_stub(0);
  const std::string limits = "; the stub reads archives of up to 4 GiB and 65,535 entries: use a newer stub";
  const uint64_t past_48_bits = SFX_HEADER_MAX_VALUE + 1;
  struct Case {
    const Stub& stub;
    uint64_t size, total;
    const char* need;
    std::string refusal;
  } cases[] = {
      {older, 5 * GIB, 1, "", "the self-extractor would be larger than 4 GiB" + limits},
      {older, GIB, 1, "70000 entries", "the archive needs ZIP64 (70000 entries)" + limits},
      {zip64, past_48_bits, 1, "", "the self-extractor would be larger than 256 TiB, the most its header record holds"},
      {zip64, GIB, past_48_bits, "", "the files unpack to more than 256 TiB, the most the header record holds"},
      {zip64, SFX_HEADER_MAX_VALUE - 4096, SFX_HEADER_MAX_VALUE, "70000 entries", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(refusal(c.stub, c.size, facts_for(c.stub, c.size, c.total, c.need)), c.refusal);
  }
}
