#include "zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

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
// its signature, without one (its CRC-32 comes first), or absent.
uint32_t descriptor_size(const ArchiveInput& input, const ZipEntry& e, uint64_t data_end, uint64_t limit) {
  if (!(e.flags & FLAG_DESCRIPTOR) || data_end + UNSIGNED_DESCRIPTOR_SIZE > limit) return 0;
  uint8_t d[DESCRIPTOR_SIZE];
  const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(DESCRIPTOR_SIZE, limit - data_end));
  read_input(input, data_end, d, available);
  if (available == DESCRIPTOR_SIZE && read_u32(d) == record_signature(SPANNING_MARKER)) return DESCRIPTOR_SIZE;
  return read_u32(d) == e.crc ? UNSIGNED_DESCRIPTOR_SIZE : 0;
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
  uint8_t record[END_RECORD_SIZE];
  read_input(input, end, record, END_RECORD_SIZE);
  if (end >= ZIP64_LOCATOR_SIZE) {
    uint8_t locator[SIGNATURE_SIZE];
    read_input(input, end - ZIP64_LOCATOR_SIZE, locator, SIGNATURE_SIZE);
    if (read_u32(locator) == record_signature(ZIP64_END_LOCATOR)) fail(path, "is a ZIP64 archive, which is not supported");
  }
  // The entry count is not read: past 65,535 entries a writer without ZIP64
  // lets it wrap, and the directory's size still holds.
  const uint16_t disk = read_u16(record + END_DISK), cd_disk = read_u16(record + END_DIRECTORY_DISK);
  const uint32_t cd_size = read_u32(record + END_DIRECTORY_SIZE), cd_offset = read_u32(record + END_DIRECTORY_OFFSET);
  if (cd_size == ZIP64_MARK_32 || cd_offset == ZIP64_MARK_32) fail(path, "is a ZIP64 archive, which is not supported");
  const uint64_t comment_at = end + END_RECORD_SIZE;
  archive.comment =
      read_input(input, comment_at, std::min<uint64_t>(read_u16(record + END_COMMENT_LENGTH), input.size - comment_at));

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
    if (at + CENTRAL_HEADER_SIZE > cd.size() || read_u32(cd.data() + at) != record_signature(CENTRAL_HEADER))
      fail(path, "has a damaged central directory");
    const uint8_t* c = cd.data() + at;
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
    const uint16_t comment_length = read_u16(c + CENTRAL_COMMENT_LENGTH), start_disk = read_u16(c + CENTRAL_START_DISK);
    e.internal_attributes = read_u16(c + CENTRAL_INTERNAL_ATTRIBUTES);
    e.external_attributes = read_u32(c + CENTRAL_EXTERNAL_ATTRIBUTES);
    const uint32_t local_offset = read_u32(c + CENTRAL_LOCAL_OFFSET);
    const uint64_t record_end = at + CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
    if (start_disk > disk || record_end > cd.size()) fail(path, "has a damaged central directory");
    e.name.assign(cd.begin() + static_cast<ptrdiff_t>(at + CENTRAL_HEADER_SIZE),
                  cd.begin() + static_cast<ptrdiff_t>(at + CENTRAL_HEADER_SIZE + name_length));
    e.central_extra = slice(cd, at + CENTRAL_HEADER_SIZE + name_length, extra_length);
    e.comment = slice(cd, at + CENTRAL_HEADER_SIZE + name_length + extra_length, comment_length);
    if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF || local_offset == 0xFFFFFFFF)
      fail(path, "is a ZIP64 archive, which is not supported");
    at = record_end;

    const std::string no_local_header = "entry " + shown(e.name) + ": no local header where the central directory says";
    const int64_t local = static_cast<int64_t>(local_offset) + shift + static_cast<int64_t>(disk_base[start_disk]);
    if (local < 0 || static_cast<uint64_t>(local) + LOCAL_HEADER_SIZE > cd_start) fail(path, no_local_header);
    e.local_offset = static_cast<uint64_t>(local);
    uint8_t lh[LOCAL_HEADER_SIZE];
    read_input(input, e.local_offset, lh, LOCAL_HEADER_SIZE);
    if (read_u32(lh) != record_signature(LOCAL_HEADER)) fail(path, no_local_header);
    const uint32_t local_name = read_u16(lh + LOCAL_NAME_LENGTH), local_extra = read_u16(lh + LOCAL_EXTRA_LENGTH);
    e.data_offset = e.local_offset + LOCAL_HEADER_SIZE + local_name + local_extra;
    const uint64_t data_end = e.data_offset + e.compressed_size;
    if (data_end > cd_start) fail(path, "entry " + shown(e.name) + ": data runs past the archive");
    e.local_extra = read_input(input, e.local_offset + LOCAL_HEADER_SIZE + local_name, local_extra);
    e.local_end = data_end + descriptor_size(input, e, data_end, cd_start);
    archive.entries.push_back(std::move(e));
  }
  // The stub reads entries in the order of their data.
  std::stable_sort(archive.entries.begin(), archive.entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.local_offset < b.local_offset; });
  refuse_overlaps(archive.entries, path);
  return archive;
}
