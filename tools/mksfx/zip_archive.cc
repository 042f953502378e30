#include "zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// Never met by the stub, so not among its records.
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr uint32_t ZIP64_LOCATOR_SIZE = 20;

uint16_t u16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t u32(const uint8_t* b) { return u16(b) | static_cast<uint32_t>(u16(b + 2)) << 16; }
uint16_t u16(const Bytes& b, uint64_t at) { return u16(b.data() + at); }
uint32_t u32(const Bytes& b, uint64_t at) { return u32(b.data() + at); }

Bytes slice(const Bytes& b, uint64_t at, uint64_t count) {
  return Bytes(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + count));
}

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
  const uint64_t lowest = size > ZIP_END_RECORD_SIZE + MAX_FIELD_LENGTH ? size - ZIP_END_RECORD_SIZE - MAX_FIELD_LENGTH : 0;
  const Bytes tail = read_input(input, lowest, size - lowest);
  uint64_t end = UINT64_MAX;
  for (uint64_t at = tail.size() >= ZIP_END_RECORD_SIZE ? tail.size() - ZIP_END_RECORD_SIZE + 1 : 0; at-- > 0;) {
    if (u32(tail, at) != record_signature(END_RECORD)) continue;
    if (lowest + at + ZIP_END_RECORD_SIZE + u16(tail, at + 20) == size) return lowest + at;
    if (end == UINT64_MAX) end = lowest + at;
  }
  if (end == UINT64_MAX) fail(path, "is not a ZIP file (no end of central directory record)");
  return end;
}

// How long the data descriptor behind an entry's data is in the input: with
// its signature, without one (its CRC-32 comes first), or absent.
uint32_t descriptor_size(const ArchiveInput& input, const ZipEntry& e, uint64_t data_end, uint64_t limit) {
  if (!(e.flags & FLAG_DESCRIPTOR) || data_end + ZIP_UNSIGNED_DESCRIPTOR_SIZE > limit) return 0;
  uint8_t d[DESCRIPTOR_SIZE];
  const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(DESCRIPTOR_SIZE, limit - data_end));
  read_input(input, data_end, d, available);
  if (available == DESCRIPTOR_SIZE && u32(d) == ZIP_DESCRIPTOR_SIGNATURE) return DESCRIPTOR_SIZE;
  return u32(d) == e.crc ? ZIP_UNSIGNED_DESCRIPTOR_SIZE : 0;
}

// The stub reads the archive from front to back, so every central record
// must lead to a local entry of its own: a shared or overlapping one would
// be written twice, or read from the middle of another entry's data.
void refuse_overlaps(const std::vector<ZipEntry>& entries, const std::string& path) {
  size_t furthest = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    if (e.local_offset == entries[i - 1].local_offset)
      fail(path, "entry " + shown(e.name) + ": shares its local header with entry " + shown(entries[i - 1].name));
    if (e.local_offset < entries[furthest].local_end)
      fail(path, "entry " + shown(e.name) + ": overlaps entry " + shown(entries[furthest].name));
    if (e.local_end > entries[furthest].local_end) furthest = i;
  }
}

}  // namespace

std::string shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20) {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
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
  if (input.size > std::numeric_limits<uint32_t>::max()) fail(path, "is larger than 4 GiB, which needs ZIP64");
  uint64_t end = find_end_record(input, path);
  uint8_t record[ZIP_END_RECORD_SIZE];
  read_input(input, end, record, ZIP_END_RECORD_SIZE);
  if (end >= ZIP64_LOCATOR_SIZE) {
    uint8_t locator[4];
    read_input(input, end - ZIP64_LOCATOR_SIZE, locator, 4);
    if (u32(locator) == ZIP64_LOCATOR_SIGNATURE) fail(path, "is a ZIP64 archive, which is not supported");
  }
  // The entry count is not read: past 65,535 entries a writer without ZIP64
  // lets it wrap, and the directory's size still holds.
  const uint16_t disk = u16(record + 4), cd_disk = u16(record + 6);
  const uint32_t cd_size = u32(record + 12), cd_offset = u32(record + 16);
  if (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) fail(path, "is a ZIP64 archive, which is not supported");
  const uint64_t comment_at = end + ZIP_END_RECORD_SIZE;
  archive.comment = read_input(input, comment_at, std::min<uint64_t>(u16(record + 20), input.size - comment_at));

  std::vector<uint64_t> disk_base(1, 0);
  if (disk != 0) {
    // A split archive: its segments in front of the last one make one run of
    // bytes; every offset is relative to its own disk.
    ArchiveInput joined;
    disk_base.clear();
    for (uint32_t d = 0; d < disk; ++d) disk_base.push_back(add_input_file(joined, segment_path(path, d)));
    disk_base.push_back(add_input_file(joined, path));
    end += disk_base.back();
    input = std::move(joined);
    archive.split = true;
    archive.first_segment_size = disk_base[1];
  }
  if (cd_disk > disk || cd_size > end) fail(path, "has a damaged end record");

  // The central directory ends where the end record begins. Data in front of
  // the archive (a prefix, an older self-extractor) shifts every offset; the
  // directory's real position tells by how much.
  const uint64_t cd_start = end - cd_size;
  const int64_t shift = archive.split ? 0 : static_cast<int64_t>(cd_start) - static_cast<int64_t>(cd_offset);
  if (archive.split && disk_base[cd_disk] + cd_offset != cd_start) fail(path, "has a damaged central directory");

  const Bytes cd = read_input(input, cd_start, cd_size);
  for (uint64_t at = 0; at < cd.size();) {
    if (at + ZIP_CENTRAL_HEADER_SIZE > cd.size() || u32(cd, at) != record_signature(CENTRAL_HEADER))
      fail(path, "has a damaged central directory");
    ZipEntry e;
    e.version_made_by = u16(cd, at + 4);
    e.version_needed = u16(cd, at + 6);
    e.flags = u16(cd, at + 8);
    e.method = u16(cd, at + 10);
    e.time = u16(cd, at + 12);
    e.date = u16(cd, at + 14);
    e.crc = u32(cd, at + 16);
    e.compressed_size = u32(cd, at + 20);
    e.uncompressed_size = u32(cd, at + 24);
    const uint16_t name_length = u16(cd, at + 28), extra_length = u16(cd, at + 30), comment_length = u16(cd, at + 32);
    const uint16_t start_disk = u16(cd, at + 34);
    e.internal_attributes = u16(cd, at + 36);
    e.external_attributes = u32(cd, at + 38);
    const uint32_t local_offset = u32(cd, at + 42);
    const uint64_t record_end = at + ZIP_CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
    if (start_disk > disk || record_end > cd.size()) fail(path, "has a damaged central directory");
    e.name.assign(cd.begin() + static_cast<ptrdiff_t>(at + ZIP_CENTRAL_HEADER_SIZE),
                  cd.begin() + static_cast<ptrdiff_t>(at + ZIP_CENTRAL_HEADER_SIZE + name_length));
    e.central_extra = slice(cd, at + ZIP_CENTRAL_HEADER_SIZE + name_length, extra_length);
    e.comment = slice(cd, at + ZIP_CENTRAL_HEADER_SIZE + name_length + extra_length, comment_length);
    if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF || local_offset == 0xFFFFFFFF)
      fail(path, "is a ZIP64 archive, which is not supported");
    at = record_end;

    const std::string no_local_header = "entry " + shown(e.name) + ": no local header where the central directory says";
    const int64_t local = static_cast<int64_t>(local_offset) + shift + static_cast<int64_t>(disk_base[start_disk]);
    if (local < 0 || static_cast<uint64_t>(local) + ZIP_LOCAL_HEADER_SIZE > cd_start) fail(path, no_local_header);
    e.local_offset = static_cast<uint64_t>(local);
    uint8_t lh[ZIP_LOCAL_HEADER_SIZE];
    read_input(input, e.local_offset, lh, ZIP_LOCAL_HEADER_SIZE);
    if (u32(lh) != record_signature(LOCAL_HEADER)) fail(path, no_local_header);
    const uint32_t local_name = u16(lh + 26), local_extra = u16(lh + 28);
    e.data_offset = e.local_offset + ZIP_LOCAL_HEADER_SIZE + local_name + local_extra;
    const uint64_t data_end = e.data_offset + e.compressed_size;
    if (data_end > cd_start) fail(path, "entry " + shown(e.name) + ": data runs past the archive");
    e.local_extra = read_input(input, e.local_offset + ZIP_LOCAL_HEADER_SIZE + local_name, local_extra);
    e.local_end = data_end + descriptor_size(input, e, data_end, cd_start);
    archive.entries.push_back(std::move(e));
  }
  // The stub reads entries in the order of their data.
  std::stable_sort(archive.entries.begin(), archive.entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.local_offset < b.local_offset; });
  refuse_overlaps(archive.entries, path);
  return archive;
}
