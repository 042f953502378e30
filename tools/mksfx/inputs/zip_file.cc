#include "zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "entry_names.h"
#include "extra_fields.h"
#include "zip64_fields.h"

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

// The segment files of a split archive: NAME.z01, NAME.z02 ... before NAME.zip.
std::string segment_path(const std::string& last, uint32_t disk) {
  std::string base = last.size() > 4 ? last.substr(0, last.size() - 4) : last;
  char suffix[16];
  snprintf(suffix, sizeof suffix, ".z%02u", disk + 1);
  return base + suffix;
}

// The end record is the last one whose comment reaches exactly to the end of
// the file, or failing that the last one at all (data may follow it).
// Returns its offset within the file.
uint64_t find_end_record(const ArchiveInput& input, const std::string& path) {
  const uint64_t size = input.size;
  const uint64_t lowest = size > END_RECORD_SIZE + MAX_FIELD_LENGTH ? size - END_RECORD_SIZE - MAX_FIELD_LENGTH : 0;
  const Bytes tail = read_input(input, lowest, size - lowest);
  uint64_t end = UINT64_MAX;
  for (uint64_t at = tail.size() >= END_RECORD_SIZE ? tail.size() - END_RECORD_SIZE + 1 : 0; at-- > 0;) {
    const uint8_t* record = tail.data() + at;
    if (read_u32(record) != record_signature(END_RECORD)) continue;
    if (lowest + at + END_RECORD_SIZE + read_u16(record + END_COMMENT_LENGTH) == size) return lowest + at;
    if (end == UINT64_MAX) end = lowest + at;
  }
  if (end == UINT64_MAX) fail(path, "is not a ZIP file (no end of central directory record)");
  return end;
}

// How long the data descriptor behind an entry's data is in the input: with
// its signature, without one (its CRC-32 comes first), or absent. Behind a
// local header with a ZIP64 field its sizes take 8 bytes each.
uint32_t descriptor_size(const ArchiveInput& input, const ZipEntry& e, bool zip64, uint64_t data_end, uint64_t limit) {
  const uint32_t signed_size = zip64 ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE;
  const uint32_t unsigned_size = zip64 ? ZIP64_UNSIGNED_DESCRIPTOR_SIZE : UNSIGNED_DESCRIPTOR_SIZE;
  if (!(e.flags & FLAG_DESCRIPTOR) || data_end + unsigned_size > limit) return 0;
  uint8_t d[ZIP64_DESCRIPTOR_SIZE];
  const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(signed_size, limit - data_end));
  read_input(input, data_end, d, available);
  if (available == signed_size && read_u32(d) == record_signature(SPANNING_MARKER)) return signed_size;
  return read_u32(d) == e.crc ? unsigned_size : 0;
}

// Where the central directory ends and what the end records say of it.
struct DirectoryEnd {
  uint32_t disk = 0, cd_disk = 0;  // the last disk, and the directory's first
  uint64_t cd_size = 0, cd_offset = 0;
  // The entries on the last disk and in all, as the end record counts them.
  uint16_t classic_on_disk = 0, classic_entries = 0;
  // With ZIP64: the same counts, and where the locator says the ZIP64 end
  // record is (within its disk).
  bool zip64 = false;
  uint64_t entries_on_disk = 0, entries = 0, zip64_offset = 0;
  uint32_t zip64_disk = 0;
};

DirectoryEnd classic_end(const uint8_t* record) {
  DirectoryEnd d;
  d.disk = read_u16(record + END_DISK);
  d.cd_disk = read_u16(record + END_DIRECTORY_DISK);
  d.cd_size = read_u32(record + END_DIRECTORY_SIZE);
  d.cd_offset = read_u32(record + END_DIRECTORY_OFFSET);
  d.classic_on_disk = read_u16(record + END_ENTRIES_ON_DISK);
  d.classic_entries = read_u16(record + END_ENTRIES);
  return d;
}

// A locator right in front of the end record makes it a ZIP64 archive: the
// last disk is the one before the number of disks the locator counts.
void read_locator(const ArchiveInput& input, uint64_t end, DirectoryEnd& d, const std::string& path) {
  if (end < ZIP64_LOCATOR_SIZE) return;
  uint8_t locator[ZIP64_LOCATOR_SIZE];
  read_input(input, end - ZIP64_LOCATOR_SIZE, locator, ZIP64_LOCATOR_SIZE);
  if (read_u32(locator) != record_signature(ZIP64_END_LOCATOR)) return;
  d.zip64 = true;
  d.zip64_disk = read_u32(locator + ZIP64_LOCATOR_DISK);
  d.zip64_offset = read_u64(locator + ZIP64_LOCATOR_END_OFFSET);
  const uint32_t disks = read_u32(locator + ZIP64_LOCATOR_DISKS);
  if (disks == 0 || d.zip64_disk >= disks || (d.disk != ZIP64_MARK_16 && d.disk != disks - 1))
    fail(path, "has a damaged ZIP64 end locator");
  d.disk = disks - 1;
}

// Reads the ZIP64 end record the locator in front of `end` points to, at
// `at` within the run; returns where it begins, which is where the central
// directory ends. A value the classic end record holds itself must agree.
uint64_t read_zip64_end(const ArchiveInput& input, uint64_t at, uint64_t end, DirectoryEnd& d,
                        const std::string& path) {
  const uint64_t locator = end - ZIP64_LOCATOR_SIZE;
  uint8_t record[ZIP64_END_RECORD_SIZE];
  if (at > locator || locator - at < ZIP64_END_RECORD_SIZE)
    fail(path, "its ZIP64 end locator points at no ZIP64 end record");
  read_input(input, at, record, ZIP64_END_RECORD_SIZE);
  if (read_u32(record) != record_signature(ZIP64_END_RECORD))
    fail(path, "its ZIP64 end locator points at no ZIP64 end record");
  const uint64_t rest = read_u64(record + ZIP64_END_REST_SIZE);
  const uint32_t disk = read_u32(record + ZIP64_END_DISK);
  const DirectoryEnd classic = d;
  d.cd_disk = read_u32(record + ZIP64_END_DIRECTORY_DISK);
  d.entries_on_disk = read_u64(record + ZIP64_END_ENTRIES_ON_DISK);
  d.entries = read_u64(record + ZIP64_END_ENTRIES);
  d.cd_size = read_u64(record + ZIP64_END_DIRECTORY_SIZE);
  d.cd_offset = read_u64(record + ZIP64_END_DIRECTORY_OFFSET);
  const bool agrees = (classic.cd_disk == ZIP64_MARK_16 || classic.cd_disk == d.cd_disk) &&
                      (classic.cd_size == ZIP64_MARK_32 || classic.cd_size == d.cd_size) &&
                      (classic.cd_offset == ZIP64_MARK_32 || classic.cd_offset == d.cd_offset);
  if (rest < ZIP64_END_REST_MIN || rest > locator - at - (ZIP64_END_RECORD_SIZE - ZIP64_END_REST_MIN) ||
      disk != d.disk || !agrees)
    fail(path, "has a damaged ZIP64 end record");
  return at;
}

// Takes from the central header's ZIP64 field the values its fields mark.
void read_central_zip64(ZipEntry& e, uint64_t& local_offset, uint32_t& start_disk, const std::string& path) {
  uint64_t* marked[3];
  size_t count = 0;
  if (e.uncompressed_size == ZIP64_MARK_32) marked[count++] = &e.uncompressed_size;
  if (e.compressed_size == ZIP64_MARK_32) marked[count++] = &e.compressed_size;
  if (local_offset == ZIP64_MARK_32) marked[count++] = &local_offset;
  const bool disk_marked = start_disk == ZIP64_MARK_16;
  if ((count > 0 || disk_marked) &&
      !read_zip64_field(e.central_extra, marked, count, disk_marked ? &start_disk : nullptr))
    fail(path, "entry " + shown(e.name) +
                   ": its central ZIP64 extra field is missing or too short for what its header marks");
}

// "1 entry", "2 entries".
std::string entries_counted(uint64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// The flags that change how an entry is read: a local header that differs
// from its central record in one of them is read otherwise by the stub than
// by a reader of the central directory.
uint16_t reading_flags(const ZipEntry& e) {
  return FLAG_ENCRYPTED | FLAG_DESCRIPTOR | FLAG_STRONG_ENCRYPTION | FLAG_UTF8_NAME |
         (e.method == METHOD_LZMA ? FLAG_LZMA_END_MARKER : 0);
}

// The local header must describe the entry its central record lists: the
// stub reads the local one, a scanner the central one. A local header
// whose sizes hold the mark has both in its ZIP64 field. An entry with a
// data descriptor has its CRC-32 and sizes there, and is completed from the
// central directory. Returns whether the local header has a ZIP64 field.
bool check_local_header(const ArchiveInput& input, const ZipEntry& e, const uint8_t* local_header,
                        const std::string& path) {
  const auto refuse = [&](const std::string& why) { fail(path, "entry " + shown(e.name) + ": " + why); };
  LocalHeader local;
  parse_local_header(local_header, local);
  const Bytes name = read_input(input, e.local_offset + LOCAL_HEADER_SIZE, local.name_length);
  if (std::string(name.begin(), name.end()) != e.name)
    refuse("its local header names it " + shown(std::string(name.begin(), name.end())));
  for (const Bytes* extra : {&e.local_extra, &e.central_extra}) {
    const std::string fault = unicode_path_fault(*extra, e.name);
    if (!fault.empty()) refuse(fault);
  }
  // The stub takes a Unicode path field of the local header for the name.
  if (unicode_path_name(e.local_extra, e.name) != unicode_path_name(e.central_extra, e.name))
    refuse("its Unicode path name in the local header disagrees with the central directory");
  if (local.method != e.method) refuse("its method in the local header disagrees with the central directory");
  if ((local.flags ^ e.flags) & reading_flags(e))
    refuse("its flags in the local header disagree with the central directory");
  const bool described = e.flags & FLAG_DESCRIPTOR;
  if (!described && local.crc != e.crc) refuse("its CRC-32 in the local header disagrees with the central directory");
  const std::string sizes_disagree = "its sizes in the local header disagree with the central directory";
  const bool marked = local.uncompressed_size == ZIP64_MARK_32 || local.compressed_size == ZIP64_MARK_32;
  uint64_t sizes[2];
  uint64_t* const both[2] = {&sizes[0], &sizes[1]};
  const bool zip64 = read_zip64_field(e.local_extra, both, 2, nullptr);
  if (marked && !zip64) refuse("its local ZIP64 extra field is missing or too short for its sizes");
  if (!marked) {
    sizes[0] = local.uncompressed_size;
    sizes[1] = local.compressed_size;
  }
  if (!described && (sizes[0] != e.uncompressed_size || sizes[1] != e.compressed_size)) refuse(sizes_disagree);
  return zip64 || find_extra_field(e.local_extra, ZIP64_EXTRA_FIELD) != e.local_extra.size();
}

// The central directory, read a stretch at a time: a million entries' worth
// held whole would come on top of the entries made of it.
class DirectoryWindow {
 public:
  DirectoryWindow(const ArchiveInput& input, uint64_t start, uint64_t size)
      : input_(input), start_(start), size_(size) {}
  uint64_t size() const { return size_; }
  // The `count` bytes at `at` within the directory; nullptr where they run
  // past its end. Valid until the next call.
  const uint8_t* bytes(uint64_t at, uint64_t count) {
    if (at > size_ || count > size_ - at) return nullptr;
    if (at < held_at_ || at + count > held_at_ + held_.size()) {
      held_at_ = at;
      held_.resize(std::min(size_ - at, std::max<uint64_t>(count, STRETCH)));
      read_input(input_, start_ + at, held_.data(), held_.size());
    }
    return held_.data() + (at - held_at_);
  }

 private:
  static constexpr uint64_t STRETCH = 1 << 20;
  const ArchiveInput& input_;
  uint64_t start_, size_;
  uint64_t held_at_ = 0;
  Bytes held_;
};

// How many central records the directory seems to hold, counted by their
// lengths alone: room for the entries is made once, rather than grown to
// twice what they take.
size_t count_records(DirectoryWindow& cd) {
  size_t count = 0;
  for (uint64_t at = 0; const uint8_t* c = cd.bytes(at, CENTRAL_HEADER_SIZE); ++count) {
    at += CENTRAL_HEADER_SIZE + read_u16(c + CENTRAL_NAME_LENGTH) + read_u16(c + CENTRAL_EXTRA_LENGTH) +
          read_u16(c + CENTRAL_COMMENT_LENGTH);
  }
  return count;
}

// The stub reads the archive from front to back, so every central record
// must lead to a local entry of its own: a shared or overlapping one would
// be written twice, or read from the middle of another entry's data.
void refuse_overlaps(const std::vector<KeptEntry>& entries, const std::string& path) {
  const auto name = [&entries](size_t i) { return shown(open(entries[i]).name); };
  size_t furthest = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const KeptEntry& e = entries[i];
    if (e.local_offset == entries[i - 1].local_offset)
      fail(path, "entry " + name(i) + ": shares its local header with entry " + name(i - 1));
    if (e.local_offset < entries[furthest].local_end)
      fail(path, "entry " + name(i) + ": overlaps entry " + name(furthest));
    if (e.local_end > entries[furthest].local_end) furthest = i;
  }
}

// The end records' counts must agree with each other and with the central
// records found: a reader that trusts a count would see other entries than
// one that walks the directory. The classic count may wrap past 65,535 only
// where a ZIP64 end record gives the true one; on a split archive's last
// disk only a part of the directory may lie.
void check_counts(const DirectoryEnd& d, uint64_t found, bool split, const std::string& path) {
  const auto refuse = [&path](const char* record, const std::string& why) {
    fail(path, std::string("has a damaged ") + record + ": " + why);
  };
  const auto on_disk_disagrees = [split](uint64_t on_disk, uint64_t all) {
    return split ? on_disk > all : on_disk != all;
  };
  const bool classic_agrees = d.zip64
                                  ? d.classic_entries == ZIP64_MARK_16 || d.classic_entries == (found & ZIP64_MARK_16)
                                  : d.classic_entries == found;
  if (!classic_agrees)
    refuse("end record", "it counts " + entries_counted(d.classic_entries) + ", the central directory holds " +
                             std::to_string(found));
  if (d.zip64 && d.entries != found)
    refuse("ZIP64 end record",
           "it counts " + entries_counted(d.entries) + ", the central directory holds " + std::to_string(found));
  if (on_disk_disagrees(d.classic_on_disk, d.classic_entries))
    refuse("end record", "it counts " + entries_counted(d.classic_on_disk) + " on its disk and " +
                             entries_counted(d.classic_entries) + " in all");
  if (d.zip64 && on_disk_disagrees(d.entries_on_disk, d.entries))
    refuse("ZIP64 end record", "it counts " + entries_counted(d.entries_on_disk) + " on its disk and " +
                                   entries_counted(d.entries) + " in all");
}

// Walks the local entries in file order, from the archive's first byte (or
// the file's, where that begins a local header: offsets made to point past
// it would hide it), and refuses one that no central record lists: the stub
// would never see it, while a reader that walks the local headers would.
// Whatever else lies between the entries is left alone.
void refuse_unlisted_entries(const ArchiveInput& input, const std::vector<KeptEntry>& entries, uint64_t archive_start,
                             uint64_t cd_start, const std::string& path) {
  const auto signature_at = [&](uint64_t at) -> uint32_t {
    if (at >= cd_start || cd_start - at < SIGNATURE_SIZE) return 0;
    uint8_t bytes[SIGNATURE_SIZE];
    read_input(input, at, bytes, SIGNATURE_SIZE);
    return read_u32(bytes);
  };
  uint64_t at = signature_at(0) == record_signature(LOCAL_HEADER) ? 0 : archive_start;
  // A split archive's first segment begins with a marker.
  const uint32_t first = signature_at(at);
  if (first == record_signature(SPANNING_MARKER) || first == record_signature(SINGLE_SEGMENT_MARKER))
    at += SIGNATURE_SIZE;
  for (size_t next = 0; at < cd_start;) {
    while (next < entries.size() && entries[next].local_offset < at) ++next;
    if (next < entries.size() && entries[next].local_offset == at) {
      at = entries[next++].local_end;
      continue;
    }
    if (signature_at(at) == record_signature(LOCAL_HEADER) && cd_start - at >= LOCAL_HEADER_SIZE) {
      uint8_t lh[LOCAL_HEADER_SIZE];
      read_input(input, at, lh, LOCAL_HEADER_SIZE);
      const uint64_t name_length =
          std::min<uint64_t>(read_u16(lh + LOCAL_NAME_LENGTH), cd_start - at - LOCAL_HEADER_SIZE);
      const Bytes name = read_input(input, at + LOCAL_HEADER_SIZE, name_length);
      fail(path, "entry " + shown(std::string(name.begin(), name.end())) + ": its local header at offset " +
                     std::to_string(at) + " is not in the central directory");
    }
    if (next == entries.size()) break;
    at = entries[next].local_offset;
  }
}

}  // namespace

namespace {

// Characters that show nothing themselves but change how the text around
// them is shown, escaped as controls are, as the console stub does: the
// marks and overrides that turn a line's direction ("rlo_\u202etxt.exe"
// shows as "rlo_exe.txt"), zero-width characters, the line and paragraph
// separators.
constexpr struct {
  uint32_t first, last;
} HIDDEN_CHARACTERS[] = {{0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF}};

bool is_hidden(const std::string& text, size_t at, size_t length) {
  if (length != 2 && length != 3) return false;
  const auto bits = [&text, at](size_t i, unsigned mask) { return static_cast<unsigned char>(text[at + i]) & mask; };
  const uint32_t code =
      length == 2 ? bits(0, 0x1F) << 6 | bits(1, 0x3F) : bits(0, 0x0F) << 12 | bits(1, 0x3F) << 6 | bits(2, 0x3F);
  for (const auto& range : HIDDEN_CHARACTERS)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// The length of the printable character at `at`, or 0 when its first byte is
// to be escaped. UTF-8 is taken strictly: no overlong forms, surrogates or
// code points past U+10FFFF.
size_t printable_length(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  const unsigned low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (length == 0 || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return is_hidden(text, at, length) ? 0 : length;
}

}  // namespace

std::string shown(const std::string& name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t length = printable_length(name, at);
    if (length > 0) {
      out.append(name, at, length);
      at += length;
    } else {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(name[at++]));
      out += escaped;
    }
  }
  return out;
}

const std::string& origin_of(const ZipArchive& archive, const ZipEntry& e) {
  return e.source.empty() ? archive.path : e.source;
}

void refuse_entry(const std::string& where, const std::string& name, const std::string& why) {
  throw std::runtime_error(shown(where) + ": entry " + shown(name) + ": " + why);
}

ZipArchive read_zip(const std::string& path) {
  ZipArchive archive;
  archive.path = path;
  ArchiveInput& input = archive.input;
  add_input_file(input, path);
  uint64_t end = find_end_record(input, path);
  uint8_t record[END_RECORD_SIZE];
  read_input(input, end, record, END_RECORD_SIZE);
  DirectoryEnd d = classic_end(record);
  read_locator(input, end, d, path);
  // Without a ZIP64 end record a mark stands for no value; only the
  // directory's offset may hold one (see below), and a count only as a true one.
  if (!d.zip64 && (d.disk == ZIP64_MARK_16 || d.cd_disk == ZIP64_MARK_16 || d.cd_size == ZIP64_MARK_32))
    fail(path, "has a damaged end record: it marks values as ZIP64's, but there is no ZIP64 end record");
  const uint64_t comment_at = end + END_RECORD_SIZE;
  archive.comment =
      read_input(input, comment_at, std::min<uint64_t>(read_u16(record + END_COMMENT_LENGTH), input.size - comment_at));

  std::vector<uint64_t> disk_base(1, 0);
  if (d.disk != 0) {
    // A split archive: its segments in front of the last one make one run of
    // bytes; every offset is relative to its own disk.
    ArchiveInput joined;
    disk_base.clear();
    for (uint32_t disk = 0; disk < d.disk; ++disk)
      disk_base.push_back(add_input_file(joined, segment_path(path, disk)));
    disk_base.push_back(add_input_file(joined, path));
    end += disk_base.back();
    input = std::move(joined);
    archive.split = true;
    archive.first_segment_size = disk_base[1];
  }
  // The central directory ends where the end record begins, or the ZIP64
  // end record. Data in front of the archive (a prefix, an older
  // self-extractor) shifts every offset, the ZIP64 end record's too; the
  // directory's real position tells by how much. The ZIP64 end record is
  // where the locator says or, in front of a prefix, right before the locator.
  uint64_t cd_end = end;
  bool where_located = true;
  if (d.zip64) {
    uint64_t at = disk_base[d.zip64_disk] + d.zip64_offset;
    if (!archive.split && end >= ZIP64_LOCATOR_SIZE + ZIP64_END_RECORD_SIZE) {
      uint8_t signature[SIGNATURE_SIZE] = {};
      if (at < end) read_input(input, at, signature, SIGNATURE_SIZE);
      if (read_u32(signature) != record_signature(ZIP64_END_RECORD)) {
        at = end - ZIP64_LOCATOR_SIZE - ZIP64_END_RECORD_SIZE;
        where_located = false;
      }
    }
    cd_end = read_zip64_end(input, at, end, d, path);
  }
  if (d.cd_disk > d.disk || d.cd_size > cd_end) fail(path, "has a damaged end record");
  const uint64_t cd_start = cd_end - d.cd_size;
  // Info-ZIP's zip writing ZIP64 to a pipe marks the directory's offset
  // without a ZIP64 end record: the directory is taken where it is.
  const bool offset_unknown = !d.zip64 && d.cd_offset == ZIP64_MARK_32;
  // Data in front only ever moves the directory on from where the end
  // record says it is.
  if (!archive.split && !offset_unknown && d.cd_offset > cd_start)
    fail(path, std::string("has a damaged ") + (d.zip64 ? "ZIP64 end record" : "end record") +
                   ": the central directory is not where it says");
  const int64_t shift = archive.split || offset_unknown ? 0 : static_cast<int64_t>(cd_start - d.cd_offset);
  const uint64_t archive_start = static_cast<uint64_t>(shift);
  if (archive.split && disk_base[d.cd_disk] + d.cd_offset != cd_start) fail(path, "has a damaged central directory");
  if (d.zip64 && !archive.split && d.zip64_offset + static_cast<uint64_t>(shift) != cd_end)
    fail(path, where_located ? "has a damaged ZIP64 end record: the central directory is not where it says"
                             : "its ZIP64 end locator points at no ZIP64 end record");

  DirectoryWindow cd(input, cd_start, d.cd_size);
  archive.entries.reserve(count_records(cd));
  for (uint64_t at = 0; at < cd.size();) {
    const uint8_t* c = cd.bytes(at, CENTRAL_HEADER_SIZE);
    if (!c || read_u32(c) != record_signature(CENTRAL_HEADER)) fail(path, "has a damaged central directory");
    // The fields a central header shares with the local header are read as
    // the stub reads a local header's.
    LocalHeader shared;
    parse_local_header(c + CENTRAL_SHIFT, shared);
    ZipEntry e;
    e.version_made_by = read_u16(c + CENTRAL_VERSION_MADE_BY);
    e.version_needed = read_u16(c + CENTRAL_VERSION_NEEDED);
    e.flags = shared.flags;
    e.method = shared.method;
    e.time = shared.time;
    e.date = shared.date;
    e.crc = shared.crc;
    e.compressed_size = shared.compressed_size;
    e.uncompressed_size = shared.uncompressed_size;
    const uint16_t name_length = shared.name_length, extra_length = shared.extra_length;
    const uint16_t comment_length = read_u16(c + CENTRAL_COMMENT_LENGTH);
    uint32_t start_disk = read_u16(c + CENTRAL_START_DISK);
    e.internal_attributes = read_u16(c + CENTRAL_INTERNAL_ATTRIBUTES);
    e.external_attributes = read_u32(c + CENTRAL_EXTERNAL_ATTRIBUTES);
    uint64_t local_offset = read_u32(c + CENTRAL_LOCAL_OFFSET);
    const uint64_t record_end = at + CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
    if (record_end > cd.size()) fail(path, "has a damaged central directory");
    const uint8_t* const name = cd.bytes(at, record_end - at) + CENTRAL_HEADER_SIZE;
    const uint8_t* const extra = name + name_length;
    e.name.assign(name, extra);
    e.central_extra.assign(extra, extra + extra_length);
    e.comment.assign(extra + extra_length, extra + extra_length + comment_length);
    read_central_zip64(e, local_offset, start_disk, path);
    if (start_disk > d.disk) fail(path, "has a damaged central directory");
    at = record_end;

    const std::string no_local_header = "entry " + shown(e.name) + ": no local header where the central directory says";
    // Shifted back, a local header offset must not pass below the file's start.
    const uint64_t local = local_offset + static_cast<uint64_t>(shift) + disk_base[start_disk];
    const bool wrapped = shift >= 0 ? local < local_offset : local > local_offset;
    if (wrapped || local >= cd_start || cd_start - local < LOCAL_HEADER_SIZE) fail(path, no_local_header);
    e.local_offset = local;
    uint8_t lh[LOCAL_HEADER_SIZE];
    read_input(input, e.local_offset, lh, LOCAL_HEADER_SIZE);
    if (read_u32(lh) != record_signature(LOCAL_HEADER)) fail(path, no_local_header);
    const uint32_t local_name = read_u16(lh + LOCAL_NAME_LENGTH), local_extra = read_u16(lh + LOCAL_EXTRA_LENGTH);
    e.data_offset = e.local_offset + LOCAL_HEADER_SIZE + local_name + local_extra;
    if (e.data_offset > cd_start || e.compressed_size > cd_start - e.data_offset)
      fail(path, "entry " + shown(e.name) + ": data runs past the archive");
    const uint64_t data_end = e.data_offset + e.compressed_size;
    e.local_extra = read_input(input, e.local_offset + LOCAL_HEADER_SIZE + local_name, local_extra);
    const bool local_zip64 = check_local_header(input, e, lh, path);
    e.local_end = data_end + descriptor_size(input, e, local_zip64, data_end, cd_start);
    drop_zip64_field(e.central_extra);
    drop_zip64_field(e.local_extra);
    archive.entries.push_back(keep(e));
  }
  check_counts(d, archive.entries.size(), archive.split, path);
  // The stub reads entries in the order of their data. Most archives list
  // them in that order already, and a sort would hold them all twice.
  const auto by_offset = [](const KeptEntry& a, const KeptEntry& b) { return a.local_offset < b.local_offset; };
  if (!std::is_sorted(archive.entries.begin(), archive.entries.end(), by_offset))
    std::stable_sort(archive.entries.begin(), archive.entries.end(), by_offset);
  refuse_overlaps(archive.entries, path);
  refuse_unlisted_entries(input, archive.entries, archive_start, cd_start, path);
  return archive;
}
