/*
 * Splits a laid-out archive into a spanned set. cut_into_disks picks where each segment starts,
 * keeps every unit whole on one disk, and patches the held central records and end record in
 * place. write_disks then takes the starts it returned and writes one folder per disk, each with a
 * label file and its segment, with disk1 also holding the self-extractor.
 */
#include "image/spanned_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "format/little_endian.h"
#include "format/zip_records.h"

std::string disk_label(size_t disk) {
  char label[32];
  // Zero-padded to three digits: disk 7 gives "PKBACK# 007".
  snprintf(label, sizeof label, "PKBACK# %03zu", disk);
  return label;
}

std::vector<uint64_t> cut_into_disks(LaidOutArchive& laid_out, uint64_t first_capacity, uint64_t capacity,
                                     uint64_t first_base) {
  const uint64_t size = laid_out.size;
  std::vector<uint64_t> starts;
  for (uint64_t at = 0; at < size;) {
    uint64_t end = at + (starts.empty() ? first_capacity : capacity);
    if (end >= size) {
      end = size;
    } else {
      // Pull the cut back to the start of any unit it would fall inside: with a unit at 90..110
      // and capacity 100 from 0, the first segment ends at 90.
      for (const Unit& u : laid_out.units)
        if (u.start < end && end < u.end) end = u.start;
    }
    // A unit that starts at `at` and is longer than the capacity leaves end at `at`, so the loop
    // could make no progress.
    if (end <= at)
      throw std::runtime_error(
          "--span-size is too small: an entry's header, or the central directory's, must fit on one disk whole");
    starts.push_back(at);
    if (starts.size() > 999) throw std::runtime_error("the set would need more than 999 disks");
    at = end;
  }
  // The closing entry is the size, so starts[d]..starts[d+1] bounds each segment and place's scan
  // stops for any position below it.
  starts.push_back(size);

  auto place = [&](uint64_t position, uint32_t& disk, uint32_t& offset) {
    disk = 0;
    while (starts[disk + 1] <= position) ++disk;
    // Scans for the last start at or below position: with starts 0, 90, 190, 250, position 95 is
    // disk 1 at offset 5, and only disk 0's offsets add first_base.
    offset = static_cast<uint32_t>(position - starts[disk] + (disk == 0 ? first_base : 0));
  };
  for (size_t i = 0; i < laid_out.central_positions.size(); ++i) {
    uint32_t disk, offset;
    place(laid_out.local_positions[i], disk, offset);
    uint8_t* const central = held_at(laid_out, laid_out.central_positions[i], CENTRAL_HEADER_SIZE);
    write_u16(central + CENTRAL_START_DISK, disk);
    write_u32(central + CENTRAL_LOCAL_OFFSET, offset);
  }
  uint32_t last_disk, ignored, cd_disk = 0, cd_offset = 0;
  place(laid_out.end_record_position, last_disk, ignored);
  uint32_t on_last_disk = 0;
  for (uint64_t position : laid_out.central_positions) {
    uint32_t disk, offset;
    place(position, disk, offset);
    if (position == laid_out.central_positions.front()) cd_disk = disk, cd_offset = offset;
    if (disk == last_disk) ++on_last_disk;
  }
  // With no central records, the directory is placed where the end record is.
  if (laid_out.central_positions.empty()) place(laid_out.end_record_position, cd_disk, cd_offset);
  uint8_t* const end = held_at(laid_out, laid_out.end_record_position, END_RECORD_SIZE);
  write_u16(end + END_DISK, last_disk);
  write_u16(end + END_DIRECTORY_DISK, cd_disk);
  write_u16(end + END_ENTRIES_ON_DISK, on_last_disk);
  write_u32(end + END_DIRECTORY_OFFSET, cd_offset);
  return starts;
}

void write_disks(const std::string& folder, const std::string& program_name, const ImageFrame& program,
                 const std::string& segment_name, const LaidOutArchive& laid_out, const ZipArchive& archive,
                 const std::vector<uint64_t>& starts) {
  // An existing folder is reused; any other mkdir failure throws.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + folder);
  const bool program_carries_segment = program_name == segment_name;
  for (size_t d = 0; d + 1 < starts.size(); ++d) {
    const std::string disk = folder + "/disk" + std::to_string(d + 1);
    if (mkdir(disk.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + disk);
    const std::string label = disk_label(d + 1);
    OutputFile label_file;
    open_output(label_file, disk + "/.windows-label");
    write_output(label_file, label.data(), label.size());
    commit_output(label_file, default_file_mode());
    if (d == 0) {
      OutputFile out;
      open_output(out, disk + "/" + program_name);
      // When the program and the segment share a name, the self-extractor is written with the
      // first segment inside it, and the continue skips a separate segment file.
      write_image(out, program, laid_out, archive, 0, program_carries_segment ? starts[1] : 0);
      commit_output(out, default_program_mode());
      if (program_carries_segment) continue;
    }
    OutputFile out;
    open_output(out, disk + "/" + segment_name);
    write_laid_out(out, laid_out, archive, starts[d], starts[d + 1]);
    commit_output(out, default_file_mode());
  }
}
