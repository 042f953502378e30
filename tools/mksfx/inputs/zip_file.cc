#include "inputs/zip_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "archive/name_text.h"
#include "archive/zip64_fields.h"
#include "inputs/directory_end.h"
#include "inputs/local_entries.h"

namespace {

// The segment files of a split archive: NAME.z01, NAME.z02 ... before NAME.zip.
std::string segment_path(const std::string& last, uint32_t disk) {
  std::string base = last.size() > 4 ? last.substr(0, last.size() - 4) : last;
  char suffix[16];
  snprintf(suffix, sizeof suffix, ".z%02u", disk + 1);
  return base + suffix;
}

// A split archive: its segments in front of the last one make one run of
// bytes with it. Returns where each disk begins in the run (the one disk at
// 0 where the archive is not split); every offset is relative to its own disk.
std::vector<uint64_t> join_segments(ZipArchive& archive, uint32_t last_disk) {
  if (last_disk == 0) return {0};
  ArchiveInput joined;
  std::vector<uint64_t> disk_base;
  for (uint32_t disk = 0; disk < last_disk; ++disk)
    disk_base.push_back(add_input_file(joined, segment_path(archive.path, disk)));
  disk_base.push_back(add_input_file(joined, archive.path));
  archive.input = std::move(joined);
  archive.split = true;
  archive.first_segment_size = disk_base[1];
  return disk_base;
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
    refuse_archive(path, "entry " + shown(e.name) +
                             ": its central ZIP64 extra field is missing or too short for what its header marks");
}

// A central record as read: its entry, and where it says its local header is
// (within its disk, before any shift).
struct CentralRecord {
  ZipEntry e;
  uint64_t local_offset = 0;
  uint32_t start_disk = 0;
};

// Reads the central record at `at` within the directory, with the values
// its ZIP64 field holds; returns where the next record begins.
uint64_t read_central_record(DirectoryWindow& cd, uint64_t at, CentralRecord& r, const std::string& path) {
  const uint8_t* c = cd.bytes(at, CENTRAL_HEADER_SIZE);
  if (!c || read_u32(c) != record_signature(CENTRAL_HEADER)) refuse_archive(path, "has a damaged central directory");
  // The fields a central header shares with the local header are read as
  // the stub reads a local header's.
  LocalHeader shared;
  parse_local_header(c + CENTRAL_SHIFT, shared);
  ZipEntry& e = r.e;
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
  r.start_disk = read_u16(c + CENTRAL_START_DISK);
  e.internal_attributes = read_u16(c + CENTRAL_INTERNAL_ATTRIBUTES);
  e.external_attributes = read_u32(c + CENTRAL_EXTERNAL_ATTRIBUTES);
  r.local_offset = read_u32(c + CENTRAL_LOCAL_OFFSET);
  const uint64_t record_end = at + CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
  if (record_end > cd.size()) refuse_archive(path, "has a damaged central directory");
  const uint8_t* const name = cd.bytes(at, record_end - at) + CENTRAL_HEADER_SIZE;
  const uint8_t* const extra = name + name_length;
  e.name.assign(name, extra);
  e.central_extra.assign(extra, extra + extra_length);
  e.comment.assign(extra + extra_length, extra + extra_length + comment_length);
  read_central_zip64(e, r.local_offset, r.start_disk, path);
  return record_end;
}

// Every entry the central directory lists, completed from its local entry.
void read_entries(ZipArchive& archive, const DirectoryEnd& d, const DirectoryPlace& place,
                  const std::vector<uint64_t>& disk_base) {
  DirectoryWindow cd(archive.input, place.cd_start, d.cd_size);
  archive.entries.reserve(count_records(cd));
  for (uint64_t at = 0; at < cd.size();) {
    CentralRecord r;
    at = read_central_record(cd, at, r, archive.path);
    if (r.start_disk > d.disk) refuse_archive(archive.path, "has a damaged central directory");
    read_local_entry(archive.input, r.e, r.local_offset, r.start_disk, place, disk_base, archive.path);
    drop_zip64_field(r.e.central_extra);
    drop_zip64_field(r.e.local_extra);
    archive.entries.push_back(keep(r.e));
  }
}

}  // namespace

ZipArchive read_zip(const std::string& path) {
  ZipArchive archive;
  archive.path = path;
  add_input_file(archive.input, path);
  DirectoryEnd d = read_end_records(archive.input, path, archive.comment);
  const std::vector<uint64_t> disk_base = join_segments(archive, d.disk);
  // The end record was found in the last file alone; the run holds the
  // segments in front of it.
  d.end_record += disk_base.back();
  const DirectoryPlace place = place_directory(archive.input, d, disk_base, archive.split, path);
  read_entries(archive, d, place, disk_base);
  check_counts(d, archive.entries.size(), archive.split, path);
  // The stub reads entries in the order of their data. Most archives list
  // them in that order already, and a sort would hold them all twice.
  const auto by_offset = [](const KeptEntry& a, const KeptEntry& b) { return a.local_offset < b.local_offset; };
  if (!std::is_sorted(archive.entries.begin(), archive.entries.end(), by_offset))
    std::stable_sort(archive.entries.begin(), archive.entries.end(), by_offset);
  refuse_overlaps(archive.entries, path);
  refuse_unlisted_entries(archive.input, archive.entries, static_cast<uint64_t>(place.shift), place.cd_start, path);
  return archive;
}
