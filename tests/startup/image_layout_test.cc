// The three readers of the image: the integrity check, the entry-point check
// and the configuration block. Each case writes a small image file and fills
// the stub's own header record the way the building tool would.
#include "startup/image_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "format/elf_header.h"
#include "format/sfx_header.h"
#include "platform/posix/process_arguments.h"
#include "resources/literals.h"
#include "test_context.h"

// The header record the checks read flags, offsets and the entry point from. Tests write into it
// directly, and ImageTest restores it after each one.
extern SfxHeader stub_sfx_header;

namespace {

using Bytes = std::vector<uint8_t>;

// What every refused image writes to stderr: the program name, the corrupt-header text and a line
// end.
const std::string HEADER_CORRUPT_SHOWN = std::string(TEST_PROGRAM) + ": " + HEADER_CORRUPT_TEXT + "\n";

// Little-endian: 0x12345678 at offset 60 becomes the bytes 78 56 34 12 at offsets 60 to 63.
void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the bytes to a fresh file under /tmp and removes it when destroyed. Empty contents still
// make an empty file.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents) {
    char name[] = "/tmp/tovrin-image-XXXXXX";
    // mkstemp creates and opens the file. Its descriptor is closed at once because the ofstream
    // below reopens the file by name.
    close(mkstemp(name));
    path_ = name;
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Each test leaves the stub's header as it found it.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = stub_sfx_header; }
  // Besides restoring the header, this closes any archive file a test left open. EntryPointTest
  // opens one without run_on and never closes it.
  void TearDown() override {
    stub_sfx_header = saved_;
    if (ctx->input.archive_file != NO_FILE) file_close(ctx->input.archive_file);
    ctx->input.archive_file = NO_FILE;
  }
  // Runs `body` with `image` open as the archive file; returns the escape
  // value and what was shown.
  int run_on(const Bytes& image, const std::function<void()>& body, std::string& shown) {
    // The file exists only while run_on runs; the open descriptor is closed before it is unlinked.
    TempFile file(image);
    ctx->input.archive_file = file_open_read(file.path().c_str());
    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_NE(ctx->input.archive_file, NO_FILE);
    set_message_name(TEST_PROGRAM);
    testing::internal::CaptureStderr();
    int escape = run_with_resume_point(*ctx, body);
    shown = testing::internal::GetCapturedStderr();
    // The descriptor is closed and reset here so TearDown does not close it a second time.
    file_close(ctx->input.archive_file);
    ctx->input.archive_file = NO_FILE;
    return escape;
  }

  TestContext ctx;
  SfxHeader saved_;
};

// ---------------------------------------------------------------------------
// check_image_crc

constexpr uint32_t LFANEW = 128;

// The three executable forms. headers_size gives the part that SFX_CRC_AFTER_HEADERS leaves out of
// the checksum for each of them.
enum class Kind { PE, ELF32, ELF64 };

// Sets the magic, the class byte and the little-endian data byte; every other byte is left as the
// caller filled it.
void put_elf_ident(Bytes& b, uint8_t elf_class) {
  memcpy(b.data(),
         "\x7F"
         "ELF",
         4);
  b[ELF_CLASS_OFFSET] = elf_class;
  b[ELF_DATA_OFFSET] = ELF_LITTLE_ENDIAN;
}

uint32_t headers_size(Kind kind) {
  // For PE the headers end at LFANEW + PE_HEADERS_SIZE, because they begin at the offset stored at
  // 60. For ELF the end is the header size of the class.
  return kind == Kind::PE ? LFANEW + PE_HEADERS_SIZE : kind == Kind::ELF32 ? ELF32_HEADER_SIZE : ELF64_HEADER_SIZE;
}

// A stub of `checked` bytes (executable headers, the header record at
// `marker_at`, filler) followed by 100 bytes of archive.
Bytes make_image(Kind kind, uint32_t marker_at, uint32_t checked) {
  // The filler i * 7 + 3 (mod 256) leaves no long run of zeros, so every flipped byte changes a
  // known value; byte 1, for example, is 10.
  Bytes b(checked + 100);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  if (kind == Kind::PE) {
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 60 holds the file offset of the PE headers.
    put_u32(b, 60, LFANEW);
  } else {
    put_elf_ident(b, kind == Kind::ELF32 ? ELF_CLASS_32 : ELF_CLASS_64);
  }
  // The record at marker_at begins with the marker, and its CRC field lies 8 bytes further on, as
  // seal shows.
  memcpy(b.data() + marker_at, SFX_MARKER, sizeof SFX_MARKER);
  return b;
}

// What the building tool stores: the CRC of [start, end) with the record's
// own CRC field zero.
uint32_t seal(Bytes& b, uint32_t marker_at, uint32_t end, uint32_t start) {
  // The field is zeroed, the CRC taken, and the result written into the field, so the stored value
  // never covers itself. own_crc_field_ignored flips byte 609 inside that field, and the image
  // still passes.
  put_u32(b, marker_at + 8, 0);
  // zlib's crc32 started from 0 over [start, end).
  uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + start, end - start));
  put_u32(b, marker_at + 8, crc);
  return crc;
}

struct CrcCase {
  const char* name;
  Kind kind;
  uint32_t flags;
  uint32_t marker_at;
  // checked is both the length of the stub part and the length handed to the check, unless a
  // change alters it.
  uint32_t checked;
  // Changes the sealed image, the length handed over or the expected value.
  std::function<void(Bytes&, uint32_t& length, uint32_t& expected)> change;
  bool passes;
};

// Toggles the low bit of one byte after sealing, which stands for a change made after the building
// tool stored its CRC.
auto flip(uint32_t at) {
  return [at](Bytes& b, uint32_t&, uint32_t&) { b[at] ^= 0x01; };
}
auto nothing() {
  return [](Bytes&, uint32_t&, uint32_t&) {};
}

std::vector<CrcCase> crc_cases() {
  // The first byte covered when the PE headers are skipped; flipping the byte before it must pass,
  // and flipping this one must fail.
  const uint32_t after_headers = LFANEW + PE_HEADERS_SIZE;
  return {
      {"whole_image", Kind::PE, 0, 600, 1200, nothing(), true},
      {"whole_image_after_headers", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200, nothing(), true},
      {"section_table_changed", Kind::PE, 0, 600, 1200, flip(after_headers + 10), false},
      {"section_table_changed_after_headers", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(after_headers + 10),
       false},
      {"last_checked_byte_changed", Kind::PE, 0, 600, 1200, flip(1199), false},
      {"dos_stub_changed", Kind::PE, 0, 600, 1200, flip(70), false},
      {"dos_stub_changed_after_headers", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(70), true},
      {"last_pe_header_byte_changed_after_headers", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(after_headers - 1),
       true},
      {"first_byte_behind_pe_headers_changed", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(after_headers), false},
      {"elf64_header_changed_after_headers", Kind::ELF64, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(ELF64_HEADER_SIZE - 1),
       true},
      {"first_byte_behind_elf64_header_changed", Kind::ELF64, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(ELF64_HEADER_SIZE),
       false},
      {"elf32_header_changed_after_headers", Kind::ELF32, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(ELF32_HEADER_SIZE - 1),
       true},
      {"first_byte_behind_elf32_header_changed", Kind::ELF32, SFX_CRC_AFTER_HEADERS, 600, 1200, flip(ELF32_HEADER_SIZE),
       false},
      {"elf_of_neither_class_after_headers", Kind::ELF64, SFX_CRC_AFTER_HEADERS, 600, 1200,
       [](Bytes& b, uint32_t&, uint32_t&) { b[ELF_CLASS_OFFSET] = 3; }, false},
      {"own_crc_field_ignored", Kind::PE, 0, 600, 1200, flip(600 + 9), true},
      {"archive_not_covered", Kind::PE, 0, 600, 1200, flip(1200), true},
      {"archive_covered", Kind::PE, SFX_CRC_WHOLE_ARCHIVE, 600, 1200, nothing(), true},
      {"archive_byte_changed", Kind::PE, SFX_CRC_WHOLE_ARCHIVE, 600, 1200, flip(1250), false},
      {"last_archive_byte_changed_after_headers", Kind::PE, SFX_CRC_WHOLE_ARCHIVE | SFX_CRC_AFTER_HEADERS, 600, 1200,
       flip(1299), false},
      {"archive_cut_short", Kind::PE, SFX_CRC_WHOLE_ARCHIVE, 600, 1200,
       [](Bytes& b, uint32_t&, uint32_t&) { b.pop_back(); }, false},
      {"marker_missing", Kind::PE, 0, 600, 1200, flip(603), false},
      {"only_the_first_marker_counts", Kind::PE, 0, 600, 1200,
       [](Bytes& b, uint32_t&, uint32_t& expected) {
         // A second record whose CRC field is not zero; the value was sealed
         // with only the first record's field zeroed.
         memcpy(b.data() + 1000, SFX_MARKER, sizeof SFX_MARKER);
         // A second record at 1000 with a nonzero CRC field. The expected value is recomputed over
         // bytes 0 to 1199 with only the first field, at 608, zeroed, and the case passes, so only
         // the first marker's field is left out of the sum.
         put_u32(b, 1008, 0x12345678);
         put_u32(b, 608, 0);
         expected = static_cast<uint32_t>(crc32(0, b.data(), 1200));
       },
       true},
      {"marker_across_a_read_boundary", Kind::PE, 0, 32764, 40000, nothing(), true},
      {"crc_field_across_a_read_boundary", Kind::PE, 0, 32758, 40000, nothing(), true},
      {"change_behind_a_read_boundary", Kind::PE, 0, 32764, 40000, flip(39000), false},
      {"file_shorter_than_the_length", Kind::PE, 0, 600, 1200,
       [](Bytes& b, uint32_t& length, uint32_t&) { length = static_cast<uint32_t>(b.size()) + 1; }, false},
      {"length_zero", Kind::PE, 0, 0, 1200, [](Bytes&, uint32_t& length, uint32_t&) { length = 0; }, false},
      {"length_below_a_marker", Kind::PE, 0, 0, 1200, [](Bytes&, uint32_t& length, uint32_t&) { length = 7; }, false},
      {"headers_end_beyond_the_length", Kind::PE, SFX_CRC_AFTER_HEADERS, 600, 1200,
       [](Bytes& b, uint32_t&, uint32_t& expected) {
         // An empty range would give the CRC 0: it must not pass for 0.
         put_u32(b, 60, 0x7FFFFF00);
         // The image's e_lfanew is made huge after sealing, so the headers would end beyond the
         // length. Expecting 0, the CRC of an empty range, shows that such an image is refused
         // rather than passed.
         expected = 0;
       },
       false},
  };
}

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class ImageCrcTest : public ImageTest, public ::testing::WithParamInterface<CrcCase> {};

// Build, seal, change, set the flags, then check. A pass gives escape 0 and prints nothing; a
// refusal gives escape 2 and the corrupt-header line.
TEST_P(ImageCrcTest, RefusesEveryChangeInTheCheckedRange) {
  const CrcCase& c = GetParam();
  Bytes image = make_image(c.kind, c.marker_at, c.checked);
  uint32_t start = 0;
  // Taken from the unchanged kind, so a case that rewrites e_lfanew after sealing does not move
  // the start the test sealed with.
  if (c.flags & SFX_CRC_AFTER_HEADERS) start = headers_size(c.kind);
  // With the whole archive checked the range runs to the image's end.
  const uint32_t end = (c.flags & SFX_CRC_WHOLE_ARCHIVE) ? static_cast<uint32_t>(image.size()) : c.checked;
  // Sealing comes before the change, so every change is one the stored CRC does not know about.
  uint32_t expected = seal(image, c.marker_at, end, start);
  uint32_t length = c.checked;
  c.change(image, length, expected);
  stub_sfx_header.flags = c.flags;

  std::string shown;
  int escape = run_on(
      image, [&] { check_image_crc(*ctx, length, end < length ? length : end, expected, SFX_MARKER); }, shown);
  EXPECT_EQ(escape, c.passes ? 0 : 2);
  EXPECT_EQ(shown, c.passes ? "" : HEADER_CORRUPT_SHOWN);
}

INSTANTIATE_TEST_SUITE_P(Startup, ImageCrcTest, ::testing::ValuesIn(crc_cases()),
                         [](const ::testing::TestParamInfo<CrcCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// check_entry_point

struct EntryPointCase {
  const char* name;
  Bytes file;  // empty: no file open
  uint32_t recorded;
  bool matches;
};

// A PE image whose entry point sits at LFANEW + PE_ENTRY_POINT_OFFSET. It is written only when it
// fits, so an image cut short keeps zeros there; the default size leaves 32 bytes behind the
// headers.
Bytes pe_with_entry(uint32_t entry, size_t size = LFANEW + PE_HEADERS_SIZE + 32) {
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put_u32(b, 60, LFANEW);
  if (LFANEW + PE_ENTRY_POINT_OFFSET + 4 <= size) put_u32(b, LFANEW + PE_ENTRY_POINT_OFFSET, entry);
  return b;
}

// An ELF64 entry point is 64 bits; in ELF32 the program header's offset
// follows the 32 bits of the entry point.
Bytes elf_with_entry(uint8_t elf_class, uint32_t low, uint32_t next) {
  // 128 zero bytes, the ident, and two 32-bit words at ELF_ENTRY_OFFSET. In ELF64 they form one
  // entry point; in ELF32 the second word is the next field.
  Bytes b(128, 0);
  put_elf_ident(b, elf_class);
  put_u32(b, ELF_ENTRY_OFFSET, low);
  put_u32(b, ELF_ENTRY_OFFSET + 4, next);
  return b;
}

std::vector<EntryPointCase> entry_point_cases() {
  Bytes far_lfanew = pe_with_entry(0x1000);
  // The stored header offset 0x10000 points far past the end of this small file.
  put_u32(far_lfanew, 60, 0x10000);
  Bytes big_endian = elf_with_entry(ELF_CLASS_32, 0x8049000, ELF32_HEADER_SIZE);
  // Data byte 2 marks the image big-endian. It is refused even though the entry bytes, read
  // little-endian, equal the recorded value.
  big_endian[ELF_DATA_OFFSET] = 2;
  return {
      {"pe_matches", pe_with_entry(0x1234), 0x1234, true},
      {"pe_differs", pe_with_entry(0x1234), 0x1235, false},
      {"pe_headers_cut_short", pe_with_entry(0x1234, LFANEW + PE_HEADERS_SIZE - 1), 0x1234, false},
      {"lfanew_beyond_the_file", far_lfanew, 0x1000, false},
      {"shorter_than_a_dos_header", Bytes(63, 0), 0, false},
      {"no_file", Bytes(), 0, false},
      {"elf64_matches", elf_with_entry(ELF_CLASS_64, 0x401000, 0), 0x401000, true},
      {"elf64_entry_above_32_bits", elf_with_entry(ELF_CLASS_64, 0x401000, 1), 0x401000, false},
      {"elf32_matches", elf_with_entry(ELF_CLASS_32, 0x8049000, ELF32_HEADER_SIZE), 0x8049000, true},
      {"elf32_differs", elf_with_entry(ELF_CLASS_32, 0x8049000, ELF32_HEADER_SIZE), 0x8049001, false},
      {"elf_of_neither_class", elf_with_entry(3, 0x401000, 0), 0x401000, false},
      {"elf_big_endian", big_endian, 0x8049000, false},
  };
}

void PrintTo(const EntryPointCase& c, std::ostream* os) { *os << c.name; }

class EntryPointTest : public ImageTest, public ::testing::WithParamInterface<EntryPointCase> {};

TEST_P(EntryPointTest, ComparesTheExecutablesEntryPoint) {
  const EntryPointCase& c = GetParam();
  TempFile file(c.file);
  // An empty file means no file is open; the TempFile is still made but never read.
  ctx->input.archive_file = c.file.empty() ? NO_FILE : file_open_read(file.path().c_str());
  // The recorded entry point is stored as the 4 bytes of the value in host order.
  memcpy(stub_sfx_header.entry_point_rva, &c.recorded, 4);
  // check_entry_point returns its answer rather than escaping, so no resume point is needed.
  // elf64_entry_above_32_bits fails because its high word 1 makes the entry 0x100401000.
  EXPECT_EQ(check_entry_point(*ctx), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Startup, EntryPointTest, ::testing::ValuesIn(entry_point_cases()),
                         [](const ::testing::TestParamInfo<EntryPointCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// read_config

constexpr uint32_t CONFIG_AT = 512;

struct ConfigCase {
  const char* name;
  std::vector<std::string> strings;  // each stored with its zero byte
  std::string raw_tail;              // bytes behind the strings, without a zero
  uint32_t flags;
  // How the header and the file deviate from a block placed at CONFIG_AT.
  enum { AS_MADE, NO_BLOCK, ENDS_BEFORE_BEGINNING, FILE_ENDS_INSIDE, BEYOND_THE_FILE } placement;
  // What target_folder, start_message, title_text and info_text hold
  // afterwards; none for a refused block.
  std::vector<std::string> filled;
};

// An empty list of fields marks a block the reader must refuse.
const std::vector<std::string> REFUSED;

std::vector<ConfigCase> config_cases() {
  // The second string is stored in the block but never lands in any of the four fields that are
  // checked afterwards.
  const std::vector<std::string> five = {"C:\\Target", "unused", "Start now?", "My Title", "About this archive"};
  // s260, s513, s64 and s511 are the longest folder, start message, title and info that are
  // accepted; each one a character longer is refused.
  const std::string s260(260, 'f'), s261(261, 'f'), s513(513, 'm'), s514(514, 'm'), s64(64, 't'), s65(65, 't'),
      s511(511, 'i'), s512(512, 'i');
  return {
      {"no_block", five, "", SFX_TITLE, ConfigCase::NO_BLOCK, {"", "", "", ""}},
      {"all_five_strings",
       five,
       "",
       SFX_TITLE,
       ConfigCase::AS_MADE,
       {"C:\\Target", "Start now?", "My Title", "About this archive"}},
      {"title_ignored_without_its_flag",
       five,
       "",
       0,
       ConfigCase::AS_MADE,
       {"C:\\Target", "Start now?", "", "About this archive"}},
      {"empty_start_message_is_none", {".", "", "", "T", "I"}, "", SFX_TITLE, ConfigCase::AS_MADE, {".", "", "T", "I"}},
      {"all_empty", {"", "", "", "", ""}, "", SFX_TITLE, ConfigCase::AS_MADE, {"", "", "", ""}},
      {"longest_folder_message_and_title",
       {s260, "", s513, s64, ""},
       "",
       SFX_TITLE,
       ConfigCase::AS_MADE,
       {s260, s513, s64, ""}},
      {"longest_info", {"", "", "", "", s511}, "", SFX_TITLE, ConfigCase::AS_MADE, {"", "", "", s511}},
      {"block_of_1256_bytes",
       {"", std::string(CONFIG_BLOCK_MAX - 5, 'u'), "", "", ""},
       "",
       0,
       ConfigCase::AS_MADE,
       {"", "", "", ""}},

      {"block_of_1257_bytes",
       {"", std::string(CONFIG_BLOCK_MAX - 4, 'u'), "", "", ""},
       "",
       0,
       ConfigCase::AS_MADE,
       REFUSED},
      {"folder_too_long", {s261, "", "", "", ""}, "", 0, ConfigCase::AS_MADE, REFUSED},
      {"start_message_too_long", {"", "", s514, "", ""}, "", 0, ConfigCase::AS_MADE, REFUSED},
      {"title_too_long", {"", "", "", s65, ""}, "", SFX_TITLE, ConfigCase::AS_MADE, REFUSED},
      {"info_too_long", {"", "", "", "", s512}, "", 0, ConfigCase::AS_MADE, REFUSED},
      {"four_strings", {"a", "b", "c", "d"}, "", 0, ConfigCase::AS_MADE, REFUSED},
      {"fifth_string_unterminated", {"a", "b", "c", "d"}, "eee", 0, ConfigCase::AS_MADE, REFUSED},
      {"ends_before_it_begins", five, "", 0, ConfigCase::ENDS_BEFORE_BEGINNING, REFUSED},
      {"file_ends_inside_the_block", five, "", 0, ConfigCase::FILE_ENDS_INSIDE, REFUSED},
      {"block_beyond_the_file", five, "", 0, ConfigCase::BEYOND_THE_FILE, REFUSED},
  };
}

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigTest : public ImageTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, FillsTheFieldsOrRefusesTheBlock) {
  const ConfigCase& c = GetParam();
  Bytes block;
  // Five strings each with its zero byte: block_of_1256_bytes has (CONFIG_BLOCK_MAX - 5) + 5 =
  // CONFIG_BLOCK_MAX bytes and is accepted, and one more byte is refused.
  for (const std::string& s : c.strings) {
    block.insert(block.end(), s.begin(), s.end());
    block.push_back(0);
  }
  block.insert(block.end(), c.raw_tail.begin(), c.raw_tail.end());
  // 0x90 filler before the block and 64 bytes of 0x50 behind it, so the strings end exactly where
  // the archive begins.
  Bytes image(CONFIG_AT + block.size(), 0x90);
  std::copy(block.begin(), block.end(), image.begin() + CONFIG_AT);
  image.insert(image.end(), 64, 0x50);  // the archive

  stub_sfx_header.flags = c.flags;
  stub_sfx_header.config_offset = CONFIG_AT;
  // The block runs from config_offset up to archive_offset.
  stub_sfx_header.archive_offset = CONFIG_AT + static_cast<uint32_t>(block.size());
  switch (c.placement) {
    case ConfigCase::AS_MADE:
      break;
    case ConfigCase::NO_BLOCK:
      // Offset 0 means there is no block: the fields stay empty, and nothing escapes.
      stub_sfx_header.config_offset = 0;
      break;
    case ConfigCase::ENDS_BEFORE_BEGINNING:
      stub_sfx_header.archive_offset = CONFIG_AT - 1;
      break;
    case ConfigCase::FILE_ENDS_INSIDE:
      // The file stops one byte short of the block's end, so the last zero byte and the whole
      // archive are missing.
      image.resize(CONFIG_AT + block.size() - 1);
      break;
    case ConfigCase::BEYOND_THE_FILE:
      // Both offsets are moved 4096 bytes on, past the end of a file of a little over 1 KiB.
      stub_sfx_header.config_offset += 4096;
      stub_sfx_header.archive_offset += 4096;
      break;
  }
  // Whatever is refused, the fields behind the strings stay as they were.
  memset(ctx->entry.name, 'E', sizeof ctx->entry.name);

  std::string shown;
  int escape = run_on(
      image, [&] { read_config(*ctx); }, shown);
  // A block too long for its fields must not have written on into the entry name behind them.
  EXPECT_EQ(std::string(ctx->entry.name, sizeof ctx->entry.name), std::string(sizeof ctx->entry.name, 'E'));
  if (c.filled.empty()) {
    EXPECT_EQ(escape, 2);
    EXPECT_EQ(shown, HEADER_CORRUPT_SHOWN);
    // A refused block must leave no start message set.
    EXPECT_FALSE(ctx->config.has_start_message);
    return;
  }
  EXPECT_EQ(escape, 0);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(std::string(ctx->config.target_folder), c.filled[0]);
  // An empty start message counts as none.
  EXPECT_EQ(ctx->config.has_start_message, !c.filled[1].empty());
  EXPECT_EQ(std::string(ctx->config.start_message), c.filled[1]);
  EXPECT_EQ(std::string(ctx->config.title_text), c.filled[2]);
  EXPECT_EQ(std::string(ctx->config.info_text), c.filled[3]);
}

INSTANTIATE_TEST_SUITE_P(Startup, ConfigTest, ::testing::ValuesIn(config_cases()),
                         [](const ::testing::TestParamInfo<ConfigCase>& p) { return p.param.name; });

}  // namespace
