#include "inputs/directory_end.h"

#include <algorithm>
#include <stdexcept>

#include "format/zip_records.h"

namespace {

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
  if (end == UINT64_MAX) refuse_archive(path, "is not a ZIP file (no end of central directory record)");
  return end;
}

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
    refuse_archive(path, "has a damaged ZIP64 end locator");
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
    refuse_archive(path, "its ZIP64 end locator points at no ZIP64 end record");
  read_input(input, at, record, ZIP64_END_RECORD_SIZE);
  if (read_u32(record) != record_signature(ZIP64_END_RECORD))
    refuse_archive(path, "its ZIP64 end locator points at no ZIP64 end record");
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
    refuse_archive(path, "has a damaged ZIP64 end record");
  return at;
}

// "1 entry", "2 entries".
std::string entries_counted(uint64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

}  // namespace

void refuse_archive(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

DirectoryEnd read_end_records(const ArchiveInput& input, const std::string& path, Bytes& comment) {
  const uint64_t end = find_end_record(input, path);
  uint8_t record[END_RECORD_SIZE];
  read_input(input, end, record, END_RECORD_SIZE);
  DirectoryEnd d = classic_end(record);
  d.end_record = end;
  read_locator(input, end, d, path);
  // Without a ZIP64 end record a mark stands for no value; only the
  // directory's offset may hold one (see place_directory), and a count only
  // as a true one.
  if (!d.zip64 && (d.disk == ZIP64_MARK_16 || d.cd_disk == ZIP64_MARK_16 || d.cd_size == ZIP64_MARK_32))
    refuse_archive(path, "has a damaged end record: it marks values as ZIP64's, but there is no ZIP64 end record");
  const uint64_t comment_at = end + END_RECORD_SIZE;
  comment =
      read_input(input, comment_at, std::min<uint64_t>(read_u16(record + END_COMMENT_LENGTH), input.size - comment_at));
  return d;
}

DirectoryPlace place_directory(const ArchiveInput& input, DirectoryEnd& d, const std::vector<uint64_t>& disk_base,
                               bool split, const std::string& path) {
  // The central directory ends where the end record begins, or the ZIP64
  // end record. Data in front of the archive (a prefix, an older
  // self-extractor) shifts every offset, the ZIP64 end record's too; the
  // directory's real position tells by how much. The ZIP64 end record is
  // where the locator says or, in front of a prefix, right before the locator.
  const uint64_t end = d.end_record;
  uint64_t cd_end = end;
  bool where_located = true;
  if (d.zip64) {
    uint64_t at = disk_base[d.zip64_disk] + d.zip64_offset;
    if (!split && end >= ZIP64_LOCATOR_SIZE + ZIP64_END_RECORD_SIZE) {
      uint8_t signature[SIGNATURE_SIZE] = {};
      if (at < end) read_input(input, at, signature, SIGNATURE_SIZE);
      if (read_u32(signature) != record_signature(ZIP64_END_RECORD)) {
        at = end - ZIP64_LOCATOR_SIZE - ZIP64_END_RECORD_SIZE;
        where_located = false;
      }
    }
    cd_end = read_zip64_end(input, at, end, d, path);
  }
  if (d.cd_disk > d.disk || d.cd_size > cd_end) refuse_archive(path, "has a damaged end record");
  DirectoryPlace place;
  place.cd_start = cd_end - d.cd_size;
  // Info-ZIP's zip writing ZIP64 to a pipe marks the directory's offset
  // without a ZIP64 end record: the directory is taken where it is.
  const bool offset_unknown = !d.zip64 && d.cd_offset == ZIP64_MARK_32;
  // Data in front only ever moves the directory on from where the end
  // record says it is.
  if (!split && !offset_unknown && d.cd_offset > place.cd_start)
    refuse_archive(path, std::string("has a damaged ") + (d.zip64 ? "ZIP64 end record" : "end record") +
                             ": the central directory is not where it says");
  place.shift = split || offset_unknown ? 0 : static_cast<int64_t>(place.cd_start - d.cd_offset);
  if (split && disk_base[d.cd_disk] + d.cd_offset != place.cd_start)
    refuse_archive(path, "has a damaged central directory");
  if (d.zip64 && !split && d.zip64_offset + static_cast<uint64_t>(place.shift) != cd_end)
    refuse_archive(path, where_located ? "has a damaged ZIP64 end record: the central directory is not where it says"
                                       : "its ZIP64 end locator points at no ZIP64 end record");
  return place;
}

void check_counts(const DirectoryEnd& d, uint64_t found, bool split, const std::string& path) {
  const auto refuse = [&path](const char* record, const std::string& why) {
    refuse_archive(path, std::string("has a damaged ") + record + ": " + why);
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
