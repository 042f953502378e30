#include "zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "extract/zip_records.h"

namespace {

constexpr uint32_t LOCAL_SIGNATURE = record_signature(LOCAL_HEADER);
constexpr uint32_t CENTRAL_SIGNATURE = record_signature(CENTRAL_HEADER);
constexpr uint32_t END_SIGNATURE = record_signature(END_RECORD);
// The data descriptor's signature is the spanning marker's bytes.
constexpr uint32_t DESCRIPTOR_SIGNATURE = record_signature(SPANNING_MARKER);
// Never met by the stub, so not among its records.
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t MAX_COMMENT = 0xFFFF;

uint16_t u16(const Bytes& b, uint64_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t u32(const Bytes& b, uint64_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void put(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// The run of fields a local header and its central record hold alike.
void put_common_fields(Bytes& b, const ZipEntry& e) {
  put16(b, e.version_needed);
  put16(b, e.flags);
  put16(b, e.method);
  put16(b, e.time);
  put16(b, e.date);
  put32(b, e.crc);
  put32(b, e.compressed_size);
  put32(b, e.uncompressed_size);
}

Bytes slice(const Bytes& b, uint64_t at, uint64_t count) {
  return Bytes(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + count));
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

}  // namespace

namespace {

Bytes read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot be read");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The segment files of a split archive: NAME.z01, NAME.z02 ... before NAME.zip.
std::string segment_path(const std::string& last, uint32_t disk) {
  std::string base = last.size() > 4 ? last.substr(0, last.size() - 4) : last;
  char suffix[16];
  snprintf(suffix, sizeof suffix, ".z%02u", disk + 1);
  return base + suffix;
}

}  // namespace

ZipArchive read_zip(const std::string& path) {
  ZipArchive archive;
  Bytes& f = archive.file;
  f = read_whole_file(path);
  if (f.size() > std::numeric_limits<uint32_t>::max()) fail(path, "is larger than 4 GiB, which needs ZIP64");

  // The end record is the last one whose comment reaches exactly to the end
  // of the file, or failing that the last one at all (data may follow it).
  uint64_t end = UINT64_MAX;
  uint64_t lowest = f.size() > END_RECORD_SIZE + MAX_COMMENT ? f.size() - END_RECORD_SIZE - MAX_COMMENT : 0;
  for (uint64_t at = f.size() >= END_RECORD_SIZE ? f.size() - END_RECORD_SIZE + 1 : 0; at-- > lowest;) {
    if (u32(f, at) != END_SIGNATURE) continue;
    if (at + END_RECORD_SIZE + u16(f, at + 20) == f.size()) {
      end = at;
      break;
    }
    if (end == UINT64_MAX) end = at;
  }
  if (end == UINT64_MAX) fail(path, "is not a ZIP file (no end of central directory record)");
  if (end >= 20 && u32(f, end - 20) == ZIP64_LOCATOR_SIGNATURE) fail(path, "is a ZIP64 archive, which is not supported");
  const uint16_t disk = u16(f, end + 4), cd_disk = u16(f, end + 6);
  const uint16_t count_here = u16(f, end + 8), count = u16(f, end + 10);
  const uint32_t cd_size = u32(f, end + 12), cd_offset = u32(f, end + 16);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)
    fail(path, "is a ZIP64 archive, which is not supported");
  std::vector<uint64_t> disk_base(1, 0);
  if (disk != 0) {
    // A split archive: its segments, joined in front of the last one, make
    // one run of bytes; every offset is relative to its own disk.
    Bytes joined;
    for (uint32_t d = 0; d < disk; ++d) {
      Bytes segment = read_whole_file(segment_path(path, d));
      disk_base.back() = joined.size();
      joined.insert(joined.end(), segment.begin(), segment.end());
      disk_base.push_back(0);
    }
    disk_base.back() = joined.size();
    end += joined.size();
    joined.insert(joined.end(), f.begin(), f.end());
    f.swap(joined);
    archive.split = true;
    archive.first_segment_size = disk_base.size() > 1 ? disk_base[1] : f.size();
  }
  if (cd_disk > disk || cd_size > end) fail(path, "has a damaged end record");
  (void)count_here;
  archive.comment = slice(f, end + END_RECORD_SIZE, std::min<uint64_t>(u16(f, end + 20), f.size() - end - END_RECORD_SIZE));

  // Data in front of the archive (a prefix, an older self-extractor) shifts
  // every offset; the central directory's real position tells by how much.
  const uint64_t cd_start = end - cd_size;
  const int64_t shift = archive.split ? 0 : static_cast<int64_t>(cd_start) - static_cast<int64_t>(cd_offset);
  if (archive.split && disk_base[cd_disk] + cd_offset != cd_start) fail(path, "has a damaged central directory");

  uint64_t at = cd_start;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + CENTRAL_HEADER_SIZE > end || u32(f, at) != CENTRAL_SIGNATURE)
      fail(path, "has a damaged central directory");
    ZipEntry e;
    e.version_made_by = u16(f, at + 4);
    e.version_needed = u16(f, at + 6);
    e.flags = u16(f, at + 8);
    e.method = u16(f, at + 10);
    e.time = u16(f, at + 12);
    e.date = u16(f, at + 14);
    e.crc = u32(f, at + 16);
    e.compressed_size = u32(f, at + 20);
    e.uncompressed_size = u32(f, at + 24);
    const uint16_t name_length = u16(f, at + 28), extra_length = u16(f, at + 30), comment_length = u16(f, at + 32);
    e.internal_attributes = u16(f, at + 36);
    e.external_attributes = u32(f, at + 38);
    const uint16_t start_disk = u16(f, at + 34);
    const uint32_t local_offset = u32(f, at + 42);
    if (start_disk > disk) fail(path, "has a damaged central directory");
    if (at + CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length > end)
      fail(path, "has a damaged central directory");
    e.name.assign(f.begin() + static_cast<ptrdiff_t>(at + CENTRAL_HEADER_SIZE),
                  f.begin() + static_cast<ptrdiff_t>(at + CENTRAL_HEADER_SIZE + name_length));
    e.central_extra = slice(f, at + CENTRAL_HEADER_SIZE + name_length, extra_length);
    e.comment = slice(f, at + CENTRAL_HEADER_SIZE + name_length + extra_length, comment_length);
    if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF || local_offset == 0xFFFFFFFF)
      fail(path, "is a ZIP64 archive, which is not supported");
    at += CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;

    const int64_t local = static_cast<int64_t>(local_offset) + shift + static_cast<int64_t>(disk_base[start_disk]);
    if (local < 0 || static_cast<uint64_t>(local) + LOCAL_HEADER_SIZE > cd_start ||
        u32(f, static_cast<uint64_t>(local)) != LOCAL_SIGNATURE)
      fail(path, "entry " + e.name + ": no local header where the central directory says");
    const uint64_t lh = static_cast<uint64_t>(local);
    const uint64_t local_name = u16(f, lh + 26), local_extra = u16(f, lh + 28);
    e.data_offset = lh + LOCAL_HEADER_SIZE + local_name + local_extra;
    if (e.data_offset + e.compressed_size > cd_start) fail(path, "entry " + e.name + ": data runs past the archive");
    e.local_extra = slice(f, lh + LOCAL_HEADER_SIZE + local_name, local_extra);
    archive.entries.push_back(std::move(e));
  }
  // The stub reads entries in the order of their data.
  std::stable_sort(archive.entries.begin(), archive.entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.data_offset < b.data_offset; });
  return archive;
}

LaidOutArchive lay_out(const ZipArchive& archive, uint64_t base, bool spanning_marker) {
  LaidOutArchive out;
  Bytes& b = out.bytes;
  std::vector<uint64_t> local_offsets;
  uint64_t total = 0;
  if (spanning_marker) {
    put32(b, DESCRIPTOR_SIGNATURE);  // the same bytes open a spanned set
    out.units.push_back({0, 4});
  }
  for (const ZipEntry& e : archive.entries) {
    local_offsets.push_back(base + b.size());
    out.local_positions.push_back(b.size());
    put32(b, LOCAL_SIGNATURE);
    put_common_fields(b, e);
    put16(b, static_cast<uint32_t>(e.name.size()));
    put16(b, static_cast<uint32_t>(e.local_extra.size()));
    put(b, e.name);
    put(b, e.local_extra);
    const uint64_t header_end = b.size() + ((e.flags & ZIP_FLAG_ENCRYPTED) ? 12 : 0);
    out.units.push_back({out.local_positions.back(), std::min<uint64_t>(header_end, b.size() + e.compressed_size)});
    b.insert(b.end(), archive.file.begin() + static_cast<ptrdiff_t>(e.data_offset),
             archive.file.begin() + static_cast<ptrdiff_t>(e.data_offset + e.compressed_size));
    if (e.flags & ZIP_FLAG_DESCRIPTOR) {
      out.units.push_back({b.size(), b.size() + 16});
      put32(b, DESCRIPTOR_SIGNATURE);
      put32(b, e.crc);
      put32(b, e.compressed_size);
      put32(b, e.uncompressed_size);
    }
    total += e.uncompressed_size;
    out.any_encrypted = out.any_encrypted || (e.flags & ZIP_FLAG_ENCRYPTED);
  }
  const uint64_t cd_start = base + b.size();
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry& e = archive.entries[i];
    out.central_positions.push_back(b.size());
    put32(b, CENTRAL_SIGNATURE);
    put16(b, e.version_made_by);
    put_common_fields(b, e);
    put16(b, static_cast<uint32_t>(e.name.size()));
    put16(b, static_cast<uint32_t>(e.central_extra.size()));
    put16(b, static_cast<uint32_t>(e.comment.size()));
    put16(b, 0);  // disk number start
    put16(b, e.internal_attributes);
    put32(b, e.external_attributes);
    put32(b, static_cast<uint32_t>(local_offsets[i]));
    put(b, e.name);
    put(b, e.central_extra);
    put(b, e.comment);
    out.units.push_back({out.central_positions.back(), b.size()});
  }
  const uint64_t cd_end = base + b.size();
  if (cd_end + END_RECORD_SIZE + archive.comment.size() > std::numeric_limits<uint32_t>::max())
    throw std::runtime_error("the self-extractor would be larger than 4 GiB, which needs ZIP64");
  out.end_record_offset = static_cast<uint32_t>(cd_end);
  out.end_record_position = b.size();
  put32(b, END_SIGNATURE);
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<uint32_t>(archive.entries.size()));
  put16(b, static_cast<uint32_t>(archive.entries.size()));
  put32(b, static_cast<uint32_t>(cd_end - cd_start));
  put32(b, static_cast<uint32_t>(cd_start));
  put16(b, static_cast<uint32_t>(archive.comment.size()));
  put(b, archive.comment);
  out.units.push_back({out.end_record_position, b.size()});
  // The meter's 100 %: a sum that does not fit 32 bits is capped.
  out.total_uncompressed = static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
  return out;
}
