// The arithmetic of an entry's output: the time a file gets from a DOS date
// and time that may name no real moment, and the meter's percentage, which
// must be exact for any count and total the header holds (48 bits) without a
// 64-bit divide.
#include <gtest/gtest.h>

#include <cstdint>

#include "extract/entry_stream.h"
#include "format/dos_time.h"
#include "format/sfx_header.h"
#include "session/stub_header.h"
#include "test_context.h"

extern SfxHeader stub_sfx_header;

namespace {

constexpr uint16_t dos_date(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

constexpr uint16_t dos_time(unsigned hours, unsigned minutes, unsigned seconds) {
  return static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

TEST(ClampDosTime, KeepsRealMomentsAndMovesTheRestToTheNearestOne) {
  struct Case {
    const char* what;
    uint16_t date, time, clamped_date, clamped_time;
  };
  const Case cases[] = {
      {"a real moment", dos_date(2009, 2, 13), dos_time(23, 31, 30), dos_date(2009, 2, 13), dos_time(23, 31, 30)},
      {"second 62, minute 61, hour 25", dos_date(2001, 5, 6), 25 << 11 | 61 << 5 | 31, dos_date(2001, 5, 6),
       dos_time(23, 59, 58)},
      {"day 0 and month 0", static_cast<uint16_t>((2001 - 1980) << 9), 0, dos_date(2001, 1, 1), 0},
      {"month 15", dos_date(2001, 15, 3), 0, dos_date(2001, 12, 3), 0},
      {"30 February", dos_date(2001, 2, 30), 0, dos_date(2001, 2, 28), 0},
      {"30 February of a leap year", dos_date(2000, 2, 30), 0, dos_date(2000, 2, 29), 0},
      {"29 February of a century that is no leap year", dos_date(2100, 2, 29), 0, dos_date(2100, 2, 28), 0},
      {"31 April", dos_date(2001, 4, 31), 0, dos_date(2001, 4, 30), 0},
  };
  for (const Case& c : cases) {
    uint16_t date = c.date, time = c.time;
    clamp_dos_time(date, time);
    EXPECT_EQ(date, c.clamped_date) << c.what;
    EXPECT_EQ(time, c.clamped_time) << c.what;
  }
}

TEST(MeterPercentage, IsTheExactQuotientForAnyCount) {
  struct Case {
    uint64_t written, total;
    uint16_t percent;
  };
  const Case cases[] = {
      {0, 60000, 0},
      {59999, 60000, 99},
      {60000, 60000, 100},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},  // the product needs more than 32 bits
      {42949672, 0xFFFFFFFFu, 0},       // 0.99999... rounds down
      {0x80000000u, 0xFFFFFFFFu, 50},
      {300, 100, 300},  // a total that undercounts
      {12345, 0, 100},  // no total: the meter shows done
      // Past 4 GiB, with the total's high half.
      {uint64_t{5} << 32, uint64_t{10} << 32, 50},
      {(uint64_t{1} << 48) - 1, (uint64_t{1} << 48) - 1, 100},
      {uint64_t{0xFFFFFFFF}, uint64_t{1} << 33, 49},
      {(uint64_t{1} << 32) + 1, (uint64_t{1} << 32) * 100, 1},
  };
  TestContext ctx;
  const SfxHeader saved = stub_sfx_header;
  for (const Case& c : cases) {
    // The Windows stub's profile counts to 4 GiB.
    if (!READS_ZIP64 && (c.written | c.total) >> 32) continue;
    stub_sfx_header.total_uncompressed = static_cast<uint32_t>(c.total);
    stub_sfx_header.total_uncompressed_high = static_cast<uint16_t>(c.total >> 32);
    ctx->output.bytes_written = c.written;
    EXPECT_EQ(meter_percentage(*ctx), c.percent) << c.written << " of " << c.total;
  }
  stub_sfx_header = saved;
}

}  // namespace
