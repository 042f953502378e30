#include "inputs/local_entries.h"

#include <algorithm>

#include "archive/extra_fields.h"
#include "archive/name_text.h"
#include "archive/unicode_path_fields.h"
#include "archive/zip64_fields.h"
#include "format/zip_records.h"

namespace {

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
  const auto refuse = [&](const std::string& why) { refuse_archive(path, "entry " + shown(e.name) + ": " + why); };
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

}  // namespace

void read_local_entry(const ArchiveInput& input, ZipEntry& e, uint64_t local_offset, uint32_t start_disk,
                      const DirectoryPlace& place, const std::vector<uint64_t>& disk_base, const std::string& path) {
  const uint64_t cd_start = place.cd_start;
  const std::string no_local_header = "entry " + shown(e.name) + ": no local header where the central directory says";
  // Shifted back, a local header offset must not pass below the file's start.
  const uint64_t local = local_offset + static_cast<uint64_t>(place.shift) + disk_base[start_disk];
  const bool wrapped = place.shift >= 0 ? local < local_offset : local > local_offset;
  if (wrapped || local >= cd_start || cd_start - local < LOCAL_HEADER_SIZE) refuse_archive(path, no_local_header);
  e.local_offset = local;
  uint8_t lh[LOCAL_HEADER_SIZE];
  read_input(input, e.local_offset, lh, LOCAL_HEADER_SIZE);
  if (read_u32(lh) != record_signature(LOCAL_HEADER)) refuse_archive(path, no_local_header);
  const uint32_t local_name = read_u16(lh + LOCAL_NAME_LENGTH), local_extra = read_u16(lh + LOCAL_EXTRA_LENGTH);
  e.data_offset = e.local_offset + LOCAL_HEADER_SIZE + local_name + local_extra;
  if (e.data_offset > cd_start || e.compressed_size > cd_start - e.data_offset)
    refuse_archive(path, "entry " + shown(e.name) + ": data runs past the archive");
  const uint64_t data_end = e.data_offset + e.compressed_size;
  e.local_extra = read_input(input, e.local_offset + LOCAL_HEADER_SIZE + local_name, local_extra);
  const bool local_zip64 = check_local_header(input, e, lh, path);
  e.local_end = data_end + descriptor_size(input, e, local_zip64, data_end, cd_start);
}

void refuse_overlaps(const std::vector<KeptEntry>& entries, const std::string& path) {
  const auto name = [&entries](size_t i) { return shown(open(entries[i]).name); };
  size_t furthest = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    const KeptEntry& e = entries[i];
    if (e.local_offset == entries[i - 1].local_offset)
      refuse_archive(path, "entry " + name(i) + ": shares its local header with entry " + name(i - 1));
    if (e.local_offset < entries[furthest].local_end)
      refuse_archive(path, "entry " + name(i) + ": overlaps entry " + name(furthest));
    if (e.local_end > entries[furthest].local_end) furthest = i;
  }
}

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
      refuse_archive(path, "entry " + shown(std::string(name.begin(), name.end())) + ": its local header at offset " +
                               std::to_string(at) + " is not in the central directory");
    }
    if (next == entries.size()) break;
    at = entries[next].local_offset;
  }
}
