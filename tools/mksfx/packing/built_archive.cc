/*
 * Turns the operands into ZIP entries as a whole. It gathers the sources, plans each entry's
 * header fields, and checks the names and any run command before any data is read. It then totals
 * the header bytes and compresses each entry's data into a scratch file, checking that the total
 * stays under the 4 GiB limit. Each entry's data offsets point into that scratch file. The scratch
 * file becomes the archive's input, so later steps read these entries as they would a read ZIP
 * file.
 */
#include "packing/built_archive.h"

#include <sys/stat.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "archive/appended_numbers.h"
#include "archive/name_text.h"
#include "entries/entry_checks.h"
#include "entries/run_command_check.h"
#include "files/scratch_file.h"
#include "inputs/source_tree.h"
#include "packing/entry_data.h"
#include "packing/entry_times.h"
#include "packing/packing_threads.h"

namespace {

constexpr uint32_t UNIX_WRITE_BITS = 0222;

// The modification time alone, in the local header and the central record alike.
Bytes extended_time_field(uint32_t unix_time) {
  Bytes field;
  append_u16(field, EXTENDED_TIME_FIELD);
  append_u16(field, EXTENDED_TIME_MIN);
  field.push_back(EXTENDED_TIME_MODIFIED);
  append_u32(field, unix_time);
  return field;
}

ZipEntry planned_entry(const SourceEntry& source, std::optional<int64_t> latest) {
  ZipEntry e;
  e.name = source.name;
  e.source = source.path;
  const bool folder = S_ISDIR(source.mode);
  e.version_made_by = VERSION_MADE_BY;
  e.version_needed = folder ? VERSION_DEFLATE_OR_FOLDER : VERSION_BASIC;
  if (!is_ascii(e.name) && is_utf8(e.name)) e.flags |= FLAG_UTF8_NAME;
  const EntryTime time = entry_time(source.mtime, latest);
  e.time = time.dos_time;
  e.date = time.dos_date;
  // The Unix mode goes in the high 16 bits. For example, mode 0100444 has no write bits, so
  // DOS_READ_ONLY is set as well.
  e.external_attributes = static_cast<uint32_t>(source.mode) << 16 | (folder ? DOS_DIRECTORY : 0) |
                          (source.mode & UNIX_WRITE_BITS ? 0 : DOS_READ_ONLY);
  e.local_extra = e.central_extra = extended_time_field(time.unix_time);
  return e;
}

uint64_t record_sizes(const ZipEntry& e) {
  // Each name is stored twice, in the local header and in the central record.
  return LOCAL_HEADER_SIZE + CENTRAL_HEADER_SIZE + 2 * e.name.size() + e.local_extra.size() + e.central_extra.size();
}

// At once, rather than after minutes of compression.
void refuse_zip64(const std::vector<SourceEntry>& sources, const std::string& zip64_limit) {
  // More entries than the 16-bit entry count holds need ZIP64.
  if (sources.size() > ZIP64_MARK_16)
    throw std::runtime_error("the archive needs ZIP64 (" + std::to_string(sources.size()) + " files and folders)" +
                             zip64_limit);
  for (const SourceEntry& source : sources)
    if (S_ISREG(source.mode) && source.size >= ZIP64_MARK_32)
      fail_on_source(source.path, "4 GiB or larger, which needs ZIP64" + zip64_limit);
}

}  // namespace

ZipArchive build_archive(const std::vector<std::string>& operands, const std::string& output, bool linux_stub,
                         const Packing& packing, const std::string& zip64_limit, const std::string& run_command) {
  const std::optional<int64_t> latest = source_date_epoch();
  whole_file_limit();  // a wrong setting is reported here, not in a packing thread
  std::vector<SourceEntry> sources = gather_sources(operands, output);
  if (!zip64_limit.empty()) refuse_zip64(sources, zip64_limit);
  ZipArchive archive;
  archive.path = "the new archive";
  archive.entries.reserve(sources.size());
  for (SourceEntry& source : sources) {
    // version_needed stays at its folder or basic value until the compression method is known.
    archive.entries.push_back(keep(planned_entry(source, latest)));
    // From here on the entry holds the name; packing reads by the path.
    std::string().swap(source.name);
  }
  // At once, rather than after minutes of compression.
  check_entries(archive, linux_stub, packing.compression.lzma);
  if (!run_command.empty()) check_run_command(archive, run_command);

  ScratchFile scratch = open_scratch_file();
  // What the archive holds besides entry data: every header, and the end record.
  uint64_t records = END_RECORD_SIZE;
  // Headers are counted before any data, so each entry's room check covers every record the
  // archive will hold.
  for (const KeptEntry& e : archive.entries) records += record_sizes(open(e));
  // Without ZIP64 the archive ends before 4 GiB.
  const uint64_t limit = zip64_limit.empty() ? UINT64_MAX : std::numeric_limits<uint32_t>::max();
  make_in_order(sources, packing, [&](size_t i, MadeData* made) {
    KeptEntry& e = archive.entries[i];
    // The header total plus the data already in scratch; once this reaches the limit, the room is
    // 0 and any non-empty entry is refused.
    const uint64_t used = records + scratch.size;
    const Room room{used < limit ? limit - used : 0, zip64_limit};
    // These offsets are within the scratch file, which holds entry data only and no local headers.
    e.data_offset = e.local_offset = scratch.size;
    EntryData data;
    // Data made in memory is only checked and appended here. Otherwise the file is compressed
    // straight into the scratch file, with the room checked as it goes.
    if (made) {
      data = made->data;
      check_room(sources[i], data.compressed_size, room);
      append_scratch(scratch, made->bytes.data(), made->bytes.size());
    } else {
      data = stream_entry_data(sources[i], packing.compression, scratch, room);
    }
    e.method = data.method;
    e.crc = data.crc;
    e.compressed_size = data.compressed_size;
    e.uncompressed_size = data.size;
    if (data.method == METHOD_DEFLATED) e.version_needed = VERSION_DEFLATE_OR_FOLDER;
    if (data.method == METHOD_LZMA) {
      e.version_needed = VERSION_LZMA;
      e.flags |= FLAG_LZMA_END_MARKER;
    }
    // The end of this entry's data in scratch; the next entry starts here.
    e.local_end = scratch.size;
  });
  add_input_file(archive.input, scratch.shown, std::move(scratch.fd));
  return archive;
}
