/*
 * Cuts a laid-out archive into disk-sized segments for a spanned set, and writes each segment into
 * a folder of its own. cut_into_disks picks the segment starts so that no unit crosses a cut. It
 * then patches the laid-out bytes in place: each central record's start disk and local offset, and
 * the end record's disk numbers, entry count and directory offset. write_disks then writes folders
 * disk1, disk2 and so on, each with a label and its segment, plus the program on the first.
 */
#include "spanned_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

// Little-endian, as ZIP fields are.
void set16(Bytes& b, uint64_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(Bytes& b, uint64_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

void write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string disk_label(size_t disk) {
  char label[32];
  // %03zu gives three digits, which the limit of 999 disks keeps.
  snprintf(label, sizeof label, "PKBACK# %03zu", disk);
  return label;
}

std::vector<Bytes> cut_into_disks(LaidOutArchive& laid_out, uint64_t first_capacity, uint64_t capacity,
                                  uint64_t first_base) {
  const Bytes& bytes = laid_out.bytes;
  std::vector<uint64_t> starts;
  for (uint64_t at = 0; at < bytes.size();) {
    uint64_t end = at + (starts.empty() ? first_capacity : capacity);
    if (end >= bytes.size()) {
      end = bytes.size();
    } else {
      // An end inside a unit moves back to that unit's start, so no unit is split across disks;
      // for example, capacity 100 and a unit from 90 to 130 end the disk at 90.
      for (const Unit& u : laid_out.units)
        if (u.start < end && end < u.end) end = u.start;
    }
    // A unit larger than a whole disk would leave `end` at or before `at`, and without this check
    // the loop would never advance.
    if (end <= at) throw std::runtime_error("the disk size leaves no room for a whole record header");
    starts.push_back(at);
    at = end;
  }
  if (starts.size() > 999) throw std::runtime_error("the set would need more than 999 disks");
  // The sentinel lets place read starts[disk + 1] for the last disk too.
  starts.push_back(bytes.size());

  auto place = [&](uint64_t position, uint32_t& disk, uint32_t& offset) {
    // Finds the disk whose range holds `position`; only disk 0's offsets add first_base. For
    // example, starts 0, 90 and 180 with position 120 give disk 1, offset 30.
    disk = 0;
    while (starts[disk + 1] <= position) ++disk;
    offset = static_cast<uint32_t>(position - starts[disk] + (disk == 0 ? first_base : 0));
  };
  Bytes& b = laid_out.bytes;
  for (size_t i = 0; i < laid_out.central_positions.size(); ++i) {
    uint32_t disk, offset;
    place(laid_out.local_positions[i], disk, offset);
    // Offsets 34 and 42 of a central header hold its start disk and its local header offset.
    set16(b, laid_out.central_positions[i] + 34, disk);
    set32(b, laid_out.central_positions[i] + 42, offset);
  }
  uint32_t last_disk, ignored, cd_disk = 0, cd_offset = 0;
  place(laid_out.end_record_position, last_disk, ignored);
  uint32_t on_last_disk = 0;
  for (uint64_t position : laid_out.central_positions) {
    uint32_t disk, offset;
    place(position, disk, offset);
    // The directory's disk and offset are those of its first record.
    if (position == laid_out.central_positions.front()) cd_disk = disk, cd_offset = offset;
    if (disk == last_disk) ++on_last_disk;
  }
  // With no entries the directory is empty and is placed where the end record lies.
  if (laid_out.central_positions.empty()) place(laid_out.end_record_position, cd_disk, cd_offset);
  const uint64_t e = laid_out.end_record_position;
  // End record fields: offset 4 is this disk, 6 is the directory's disk, 8 is the count of records
  // on this disk, and 16 is the directory's offset.
  set16(b, e + 4, last_disk);
  set16(b, e + 6, cd_disk);
  set16(b, e + 8, on_last_disk);
  set32(b, e + 16, cd_offset);

  std::vector<Bytes> segments;
  for (size_t d = 0; d + 1 < starts.size(); ++d)
    segments.emplace_back(b.begin() + static_cast<ptrdiff_t>(starts[d]), b.begin() + static_cast<ptrdiff_t>(starts[d + 1]));
  return segments;
}

void write_disks(const std::string& folder, const std::string& program_name, const Bytes& program,
                 const std::string& segment_name, const std::vector<Bytes>& segments) {
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + folder);
  for (size_t d = 0; d < segments.size(); ++d) {
    const std::string disk = folder + "/disk" + std::to_string(d + 1);
    if (mkdir(disk.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + disk);
    const std::string label = disk_label(d + 1);
    write_file(disk + "/.windows-label", label.data(), label.size());
    if (d == 0) {
      write_file(disk + "/" + program_name, program.data(), program.size());
      chmod((disk + "/" + program_name).c_str(), 0755);
      // When the names match, the program already written stands for this disk's segment, so it is
      // not overwritten.
      if (program_name == segment_name) continue;  // the program carries the first segment
    }
    write_file(disk + "/" + segment_name, segments[d].data(), segments[d].size());
  }
}
