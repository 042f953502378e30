#include "image/laid_out_archive.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "archive/appended_numbers.h"
#include "archive/name_text.h"
#include "archive/zip64_fields.h"
#include "format/little_endian.h"

namespace {

void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void put(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// A length a header holds in 16 bits. Every field mksfx adds was checked as
// it was added; this keeps any length that would still not fit from being
// written cut short.
uint32_t checked_length(size_t length, const ZipArchive& archive, const ZipEntry& e, const char* what) {
  if (length > MAX_FIELD_LENGTH)
    refuse_entry(
        origin_of(archive, e), e.name,
        std::string(what) + " would be " + std::to_string(length) + " bytes long, more than a header can hold");
  return static_cast<uint32_t>(length);
}

// A size or offset as its header field holds it: the mark where it does
// not fit, and ZIP64 holds it.
uint32_t field_value(uint64_t value) { return value >= ZIP64_MARK_32 ? ZIP64_MARK_32 : static_cast<uint32_t>(value); }

bool sizes_need_zip64(const ZipEntry& e) {
  return e.compressed_size >= ZIP64_MARK_32 || e.uncompressed_size >= ZIP64_MARK_32;
}

// ZIP64's version at least where a header has a ZIP64 field. Where it has
// none, an entry that asked for ZIP64's version only for its ZIP64 field
// asks for 2.0, what any other entry may need short of a later method, so
// that a ZIP64 archive carried as a classic one is classic throughout.
uint16_t version_needed(const ZipEntry& e, bool zip64) {
  if (zip64) return std::max(e.version_needed, ZIP64_VERSION_NEEDED);
  return e.version_needed == ZIP64_VERSION_NEEDED ? VERSION_DEFLATE_OR_FOLDER : e.version_needed;
}

// The run of fields a local header and its central record hold alike, from
// the version needed to the extra field's length, into `local`: the local
// header, or the central header moved on by CENTRAL_SHIFT.
void write_shared_fields(uint8_t* local, const ZipEntry& e, bool zip64, uint32_t compressed, uint32_t uncompressed,
                         uint32_t name_length, uint32_t extra_length) {
  write_u16(local + LOCAL_VERSION_NEEDED, version_needed(e, zip64));
  write_u16(local + LOCAL_FLAGS, e.flags);
  write_u16(local + LOCAL_METHOD, e.method);
  write_u16(local + LOCAL_TIME, e.time);
  write_u16(local + LOCAL_DATE, e.date);
  write_u32(local + LOCAL_CRC, e.crc);
  write_u32(local + LOCAL_COMPRESSED_SIZE, compressed);
  write_u32(local + LOCAL_UNCOMPRESSED_SIZE, uncompressed);
  write_u16(local + LOCAL_NAME_LENGTH, name_length);
  write_u16(local + LOCAL_EXTRA_LENGTH, extra_length);
}

// A local header with its name and extra field. An entry of 4 GiB or more
// has both sizes in a ZIP64 field, ahead of its own fields.
void put_local_header(Bytes& b, const ZipArchive& archive, const ZipEntry& e) {
  const bool zip64 = sizes_need_zip64(e);
  const uint64_t sizes[2] = {e.uncompressed_size, e.compressed_size};
  const Bytes field = zip64 ? make_zip64_field(sizes, 2) : Bytes();
  const uint32_t name_length = checked_length(e.name.size(), archive, e, "its name");
  const uint32_t extra_length =
      checked_length(field.size() + e.local_extra.size(), archive, e, "its local extra field");
  uint8_t h[LOCAL_HEADER_SIZE];
  write_u32(h, record_signature(LOCAL_HEADER));
  const uint32_t compressed = zip64 ? ZIP64_MARK_32 : field_value(e.compressed_size);
  const uint32_t uncompressed = zip64 ? ZIP64_MARK_32 : field_value(e.uncompressed_size);
  write_shared_fields(h, e, zip64, compressed, uncompressed, name_length, extra_length);
  b.insert(b.end(), h, h + sizeof h);
  put(b, e.name);
  put(b, field);
  put(b, e.local_extra);
}

// A central header with its name, extra field and comment. The values that
// do not fit their fields go into a ZIP64 field, ahead of the entry's own.
void put_central_header(Bytes& b, const ZipArchive& archive, const ZipEntry& e, uint64_t local_offset) {
  uint64_t values[3];
  size_t count = 0;
  for (uint64_t value : {e.uncompressed_size, e.compressed_size, local_offset})
    if (value >= ZIP64_MARK_32) values[count++] = value;
  const Bytes field = count > 0 ? make_zip64_field(values, count) : Bytes();
  const uint32_t name_length = checked_length(e.name.size(), archive, e, "its name");
  const uint32_t extra_length =
      checked_length(field.size() + e.central_extra.size(), archive, e, "its central extra field");
  const uint32_t comment_length = checked_length(e.comment.size(), archive, e, "its comment");
  uint8_t h[CENTRAL_HEADER_SIZE];
  write_u32(h, record_signature(CENTRAL_HEADER));
  write_u16(h + CENTRAL_VERSION_MADE_BY, e.version_made_by);
  write_shared_fields(h + CENTRAL_SHIFT, e, count > 0, field_value(e.compressed_size), field_value(e.uncompressed_size),
                      name_length, extra_length);
  write_u16(h + CENTRAL_COMMENT_LENGTH, comment_length);
  write_u16(h + CENTRAL_START_DISK, 0);
  write_u16(h + CENTRAL_INTERNAL_ATTRIBUTES, e.internal_attributes);
  write_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES, e.external_attributes);
  write_u32(h + CENTRAL_LOCAL_OFFSET, field_value(local_offset));
  b.insert(b.end(), h, h + sizeof h);
  put(b, e.name);
  put(b, field);
  put(b, e.central_extra);
  put(b, e.comment);
}

// Behind a local header with a ZIP64 field the sizes take 8 bytes each.
uint32_t descriptor_size(const ZipEntry& e) {
  if (!(e.flags & FLAG_DESCRIPTOR)) return 0;
  return sizes_need_zip64(e) ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE;
}

void put_descriptor(Bytes& b, const ZipEntry& e) {
  uint8_t d[ZIP64_DESCRIPTOR_SIZE];
  write_u32(d, record_signature(SPANNING_MARKER));
  write_u32(d + DESCRIPTOR_CRC, e.crc);
  if (sizes_need_zip64(e)) {
    write_u64(d + DESCRIPTOR_COMPRESSED_SIZE, e.compressed_size);
    write_u64(d + ZIP64_DESCRIPTOR_UNCOMPRESSED_SIZE, e.uncompressed_size);
  } else {
    write_u32(d + DESCRIPTOR_COMPRESSED_SIZE, static_cast<uint32_t>(e.compressed_size));
    write_u32(d + DESCRIPTOR_UNCOMPRESSED_SIZE, static_cast<uint32_t>(e.uncompressed_size));
  }
  b.insert(b.end(), d, d + descriptor_size(e));
}

// The ZIP64 end record and its locator, for an archive whose entry count or
// central directory does not fit the end record; that then holds the marks.
void put_zip64_end(Bytes& b, uint64_t count, uint64_t cd_start, uint64_t cd_end) {
  uint8_t r[ZIP64_END_RECORD_SIZE] = {};
  write_u32(r, record_signature(ZIP64_END_RECORD));
  write_u64(r + ZIP64_END_REST_SIZE, ZIP64_END_REST_MIN);
  write_u16(r + ZIP64_END_VERSION_MADE_BY, ZIP64_VERSION_NEEDED);
  write_u16(r + ZIP64_END_VERSION_NEEDED, ZIP64_VERSION_NEEDED);
  write_u64(r + ZIP64_END_ENTRIES_ON_DISK, count);
  write_u64(r + ZIP64_END_ENTRIES, count);
  write_u64(r + ZIP64_END_DIRECTORY_SIZE, cd_end - cd_start);
  write_u64(r + ZIP64_END_DIRECTORY_OFFSET, cd_start);
  b.insert(b.end(), r, r + sizeof r);
  uint8_t l[ZIP64_LOCATOR_SIZE] = {};
  write_u32(l, record_signature(ZIP64_END_LOCATOR));
  write_u64(l + ZIP64_LOCATOR_END_OFFSET, cd_end);
  write_u32(l + ZIP64_LOCATOR_DISKS, 1);
  b.insert(b.end(), l, l + sizeof l);
}

// Entry data stays in the input, and the headers and descriptors around it
// are made as they are written; `made` holds them until the next copy.
struct Writer {
  OutputFile& out;
  const ArchiveInput& input;
  uint64_t from, to;
  Bytes made;

  void flush() {
    write_output(out, made.data(), made.size());
    made.clear();
  }
  // The part of [from, to) that `size` bytes at `position` cover.
  bool clip(uint64_t& position, uint64_t& size, uint64_t& skipped) const {
    const uint64_t start = std::max(from, position), end = std::min(to, position + size);
    if (start >= end) return false;
    skipped = start - position;
    position = start;
    size = end - start;
    return true;
  }
  void put(const uint8_t* bytes, uint64_t position, uint64_t size) {
    uint64_t skipped;
    if (!clip(position, size, skipped)) return;
    if (size >= WRITE_BATCH) {
      flush();
      write_output(out, bytes + skipped, size);
      return;
    }
    made.insert(made.end(), bytes + skipped, bytes + skipped + size);
    if (made.size() >= WRITE_BATCH) flush();
  }
  void copy(uint64_t input_at, uint64_t position, uint64_t size) {
    uint64_t skipped;
    if (!clip(position, size, skipped)) return;
    flush();
    copy_input(out, input, input_at + skipped, size);
  }
  static constexpr size_t WRITE_BATCH = 1 << 20;
};

}  // namespace

LaidOutArchive lay_out(const ZipArchive& archive, uint64_t base, bool spanning_marker) {
  LaidOutArchive out;
  out.spanning_marker = spanning_marker;
  out.local_positions.reserve(archive.entries.size());
  // Only a spanned set is cut into units, and patched at its records.
  const auto unit = [&out, spanning_marker](uint64_t start, uint64_t end) {
    if (spanning_marker) out.units.push_back({start, end});
  };
  if (spanning_marker) {
    out.size = SIGNATURE_SIZE;
    unit(0, out.size);
  }
  // Each header is made here to be measured and checked, and made again
  // when it is written.
  Bytes header;
  for (const KeptEntry& kept : archive.entries) {
    const ZipEntry e = open(kept);
    const uint64_t header_at = out.size;
    out.local_positions.push_back(header_at);
    if (out.zip64_need.empty() && sizes_need_zip64(e)) out.zip64_need = "entry " + shown(e.name) + " of 4 GiB or more";
    if (out.zip64_need.empty() && base + header_at >= ZIP64_MARK_32)
      out.zip64_need = "entry " + shown(e.name) + " begins past 4 GiB";
    header.clear();
    put_local_header(header, archive, e);
    out.size += header.size();
    const uint64_t header_end = out.size + ((e.flags & FLAG_ENCRYPTED) ? ENCRYPTION_HEADER_SIZE : 0);
    unit(header_at, std::min<uint64_t>(header_end, out.size + e.compressed_size));
    out.size += e.compressed_size;
    if (const uint32_t size = descriptor_size(e)) {
      unit(out.size, out.size + size);
      out.size += size;
    }
    out.total_uncompressed += e.uncompressed_size;
    out.any_encrypted = out.any_encrypted || (e.flags & FLAG_ENCRYPTED);
  }

  // Only a spanned set holds its central directory, to patch in the disks;
  // any other is made again as it is written, as the local headers are.
  Bytes& b = out.held;
  out.base = base;
  out.central_start = out.size;
  uint64_t cd_size = 0;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    header.clear();
    put_central_header(header, archive, open(archive.entries[i]), base + out.local_positions[i]);
    const uint64_t record_at = out.central_start + cd_size;
    if (spanning_marker) {
      out.central_positions.push_back(record_at);
      put(b, header);
    }
    cd_size += header.size();
    unit(record_at, record_at + header.size());
  }
  out.held_start = out.central_start + (spanning_marker ? 0 : cd_size);
  const uint64_t cd_start = base + out.central_start, cd_end = cd_start + cd_size;
  const uint64_t count = archive.entries.size();
  const bool zip64_end = count > ZIP64_MARK_16 || cd_start >= ZIP64_MARK_32 || cd_end - cd_start >= ZIP64_MARK_32;
  if (out.zip64_need.empty() && zip64_end)
    out.zip64_need = count > ZIP64_MARK_16 ? std::to_string(count) + " entries" : "its central directory past 4 GiB";
  if (zip64_end) put_zip64_end(b, count, cd_start, cd_end);
  out.end_record_position = out.held_start + b.size();
  out.end_record_offset = base + out.end_record_position;
  uint8_t end[END_RECORD_SIZE] = {};
  write_u32(end, record_signature(END_RECORD));
  const uint32_t count_field = zip64_end ? std::min<uint64_t>(count, ZIP64_MARK_16) : static_cast<uint32_t>(count);
  write_u16(end + END_ENTRIES_ON_DISK, count_field);
  write_u16(end + END_ENTRIES, count_field);
  write_u32(end + END_DIRECTORY_SIZE, field_value(cd_end - cd_start));
  write_u32(end + END_DIRECTORY_OFFSET, field_value(cd_start));
  write_u16(end + END_COMMENT_LENGTH, static_cast<uint32_t>(archive.comment.size()));
  b.insert(b.end(), end, end + sizeof end);
  put(b, archive.comment);
  out.size = out.held_start + b.size();
  unit(out.end_record_position, out.size);
  return out;
}

uint8_t* held_at(LaidOutArchive& laid_out, uint64_t position, uint64_t count) {
  if (position < laid_out.held_start || position + count > laid_out.size)
    throw std::logic_error("no header at " + std::to_string(position));
  return laid_out.held.data() + (position - laid_out.held_start);
}

void write_laid_out(OutputFile& out, const LaidOutArchive& laid_out, const ZipArchive& archive, uint64_t from,
                    uint64_t to) {
  Writer w{out, archive.input, from, to, {}};
  if (laid_out.spanning_marker) {
    uint8_t marker[SIGNATURE_SIZE];
    write_u32(marker, record_signature(SPANNING_MARKER));
    w.put(marker, 0, SIGNATURE_SIZE);
  }
  const std::vector<uint64_t>& positions = laid_out.local_positions;
  // The entries from the one that holds `from` on.
  size_t i = static_cast<size_t>(std::upper_bound(positions.begin(), positions.end(), from) - positions.begin());
  Bytes record;
  for (i = i > 0 ? i - 1 : 0; i < positions.size() && positions[i] < to; ++i) {
    const ZipEntry e = open(archive.entries[i]);
    record.clear();
    put_local_header(record, archive, e);
    uint64_t at = positions[i];
    w.put(record.data(), at, record.size());
    at += record.size();
    w.copy(e.data_offset, at, e.compressed_size);
    at += e.compressed_size;
    record.clear();
    put_descriptor(record, e);
    w.put(record.data(), at, record.size());
  }
  uint64_t at = laid_out.central_start;
  for (i = 0; at < laid_out.held_start && at < to; ++i) {
    record.clear();
    put_central_header(record, archive, open(archive.entries[i]), laid_out.base + positions[i]);
    w.put(record.data(), at, record.size());
    at += record.size();
  }
  w.put(laid_out.held.data(), laid_out.held_start, laid_out.held.size());
  w.flush();
}
