// A spanned set: the archive cut into segments, one per disk, each disk a
// folder with its segment file and its volume label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/laid_out_archive.h"
#include "image/sfx_image.h"

// Cuts a laid-out archive into segments: the first holds at most
// `first_capacity` bytes, every other at most `capacity`. No unit is cut
// across two disks. The central directory and end record are patched with
// the disk of each record and its offset there; the first segment's offsets
// count from `first_base`. Returns where each segment begins within the
// laid-out archive, and its end.
std::vector<uint64_t> cut_into_disks(LaidOutArchive& laid_out, uint64_t first_capacity, uint64_t capacity,
                                     uint64_t first_base);

// The volume label of disk n (from 1), as the stub reads it.
std::string disk_label(size_t disk);

// Writes disk1 .. diskN below `folder`: each holds `segment_name` with its
// segment and a ".windows-label" file with its label; disk1 also holds the
// self-extractor framed by `program` as `program_name`. When that is the
// segment's name too, the self-extractor carries the first segment.
void write_disks(const std::string& folder, const std::string& program_name, const ImageFrame& program,
                 const std::string& segment_name, const LaidOutArchive& laid_out, const ZipArchive& archive,
                 const std::vector<uint64_t>& starts);
