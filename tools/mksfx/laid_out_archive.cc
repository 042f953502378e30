/*
 * Lays a read ZIP archive out anew as a run of pieces: local headers, descriptors, the central
 * directory and the end record are built in memory in `held`, while entry data is referenced only
 * by its offset in the input. lay_out appends pieces in archive order and records each entry's
 * local and central positions and the units a reader takes whole. held_at then gives out held
 * bytes for patching in place, and write_laid_out streams any range, copying held bytes from
 * memory and entry data from the input. Positions count from the laid-out archive's start; the
 * offsets written into records add `base`.
 */
#include "laid_out_archive.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "appended_numbers.h"
#include "format/little_endian.h"

namespace {

void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void put(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// A length a header holds in 16 bits. Every field mksfx adds was checked as
// it was added; this keeps any length that would still not fit from being
// written cut short.
uint32_t checked_length(size_t length, const ZipArchive& archive, const ZipEntry& e, const char* what) {
  // A length past MAX_FIELD_LENGTH goes to refuse_entry with the entry's origin and name instead
  // of being cast down to 16 bits.
  if (length > MAX_FIELD_LENGTH)
    refuse_entry(
        origin_of(archive, e), e.name,
        std::string(what) + " would be " + std::to_string(length) + " bytes long, more than a header can hold");
  return static_cast<uint32_t>(length);
}

// The run of fields a local header and its central record hold alike, from
// the version needed to the extra field's length, into `local`: the local
// header, or the central header moved on by CENTRAL_SHIFT.
void write_shared_fields(uint8_t* local, const ZipEntry& e, uint32_t name_length, uint32_t extra_length) {
  // The field offsets are the local header's; put_central_header moves the pointer on by
  // CENTRAL_SHIFT so the same writes land in the central layout.
  write_u16(local + LOCAL_VERSION_NEEDED, e.version_needed);
  write_u16(local + LOCAL_FLAGS, e.flags);
  write_u16(local + LOCAL_METHOD, e.method);
  write_u16(local + LOCAL_TIME, e.time);
  write_u16(local + LOCAL_DATE, e.date);
  write_u32(local + LOCAL_CRC, e.crc);
  write_u32(local + LOCAL_COMPRESSED_SIZE, e.compressed_size);
  write_u32(local + LOCAL_UNCOMPRESSED_SIZE, e.uncompressed_size);
  write_u16(local + LOCAL_NAME_LENGTH, name_length);
  write_u16(local + LOCAL_EXTRA_LENGTH, extra_length);
}

void put_local_header(Bytes& b, const ZipArchive& archive, const ZipEntry& e) {
  const uint32_t name_length = checked_length(e.name.size(), archive, e, "its name");
  const uint32_t extra_length = checked_length(e.local_extra.size(), archive, e, "its local extra field");
  uint8_t h[LOCAL_HEADER_SIZE];
  write_u32(h, record_signature(LOCAL_HEADER));
  write_shared_fields(h, e, name_length, extra_length);
  b.insert(b.end(), h, h + sizeof h);
}

void put_central_header(Bytes& b, const ZipArchive& archive, const ZipEntry& e, uint32_t local_offset) {
  const uint32_t name_length = checked_length(e.name.size(), archive, e, "its name");
  const uint32_t extra_length = checked_length(e.central_extra.size(), archive, e, "its central extra field");
  const uint32_t comment_length = checked_length(e.comment.size(), archive, e, "its comment");
  uint8_t h[CENTRAL_HEADER_SIZE];
  write_u32(h, record_signature(CENTRAL_HEADER));
  write_u16(h + CENTRAL_VERSION_MADE_BY, e.version_made_by);
  write_shared_fields(h + CENTRAL_SHIFT, e, name_length, extra_length);
  write_u16(h + CENTRAL_COMMENT_LENGTH, comment_length);
  // Every entry is written as beginning on disk 0, whatever disk it had in the input.
  write_u16(h + CENTRAL_START_DISK, 0);
  write_u16(h + CENTRAL_INTERNAL_ATTRIBUTES, e.internal_attributes);
  write_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES, e.external_attributes);
  // The caller has already added `base`, so this offset is absolute in the image.
  write_u32(h + CENTRAL_LOCAL_OFFSET, local_offset);
  b.insert(b.end(), h, h + sizeof h);
}

void put_descriptor(Bytes& b, const ZipEntry& e) {
  uint8_t d[DESCRIPTOR_SIZE];
  // The data descriptor's signature is the same value as the spanning marker, so one constant
  // serves both.
  write_u32(d, record_signature(SPANNING_MARKER));
  write_u32(d + DESCRIPTOR_CRC, e.crc);
  write_u32(d + DESCRIPTOR_COMPRESSED_SIZE, e.compressed_size);
  write_u32(d + DESCRIPTOR_UNCOMPRESSED_SIZE, e.uncompressed_size);
  b.insert(b.end(), d, d + sizeof d);
}

// Makes the bytes put into `held` since `mark` the next stretch of the
// archive, one piece with the stretch of held bytes just before it.
void take_held(LaidOutArchive& out, size_t mark) {
  const uint64_t size = out.held.size() - mark;
  Piece* last = out.pieces.empty() ? nullptr : &out.pieces.back();
  // Merges into the last piece when it is held and ends exactly at `mark`: an entry with no data
  // adds no input piece, so its local header and the next entry's become one held piece.
  if (last && !last->from_input && last->from + last->size == mark) {
    last->size += size;
  } else {
    // Otherwise a new piece begins at the archive's current size and points at `mark` in held.
    out.pieces.push_back({out.size, size, false, mark});
  }
  out.size += size;
}

void take_input(LaidOutArchive& out, uint64_t from, uint64_t size) {
  // Empty data adds no piece, which lets the held pieces on either side merge.
  if (size == 0) return;
  out.pieces.push_back({out.size, size, true, from});
  out.size += size;
}

// The piece holding `position`.
std::vector<Piece>::const_iterator piece_at(const std::vector<Piece>& pieces, uint64_t position) {
  // upper_bound finds the first piece starting after `position`; the one before it holds
  // `position`, since pieces run back to back from 0. With no pieces, end() comes back; past the
  // archive's end the last piece comes back, so callers check its size.
  auto after = std::upper_bound(pieces.begin(), pieces.end(), position,
                                [](uint64_t p, const Piece& piece) { return p < piece.position; });
  return after == pieces.begin() ? pieces.end() : after - 1;
}

}  // namespace

LaidOutArchive lay_out(const ZipArchive& archive, uint64_t base, bool spanning_marker) {
  LaidOutArchive out;
  Bytes& b = out.held;
  uint64_t total = 0;
  if (spanning_marker) {
    append_u32(b, record_signature(SPANNING_MARKER));
    // The marker becomes the first held piece and a unit of its own, [0, 4).
    take_held(out, 0);
    out.units.push_back({0, out.size});
  }
  for (const ZipEntry& e : archive.entries) {
    const uint64_t header_at = out.size;
    out.local_positions.push_back(header_at);
    size_t mark = b.size();
    put_local_header(b, archive, e);
    put(b, e.name);
    put(b, e.local_extra);
    take_held(out, mark);
    // An encrypted entry's unit reaches over its encryption header, but min stops it at the end of
    // the entry's data when compressed_size is smaller than that header.
    const uint64_t header_end = out.size + ((e.flags & FLAG_ENCRYPTED) ? ENCRYPTION_HEADER_SIZE : 0);
    out.units.push_back({header_at, std::min<uint64_t>(header_end, out.size + e.compressed_size)});
    // The entry's data is not read here: the piece only records where it lies in the input.
    take_input(out, e.data_offset, e.compressed_size);
    if (e.flags & FLAG_DESCRIPTOR) {
      mark = b.size();
      // Pushed before the descriptor is taken, while out.size is still the descriptor's start.
      out.units.push_back({out.size, out.size + DESCRIPTOR_SIZE});
      put_descriptor(b, e);
      take_held(out, mark);
    }
    total += e.uncompressed_size;
    out.any_encrypted = out.any_encrypted || (e.flags & FLAG_ENCRYPTED);
  }

  // out.size stays at the directory's start until the one take_held at the end, so each record's
  // position adds its distance from cd_mark: a record 50 bytes into the directory sits at out.size
  // + 50.
  const uint64_t cd_start = base + out.size;
  const size_t cd_mark = b.size();
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry& e = archive.entries[i];
    const size_t record_at = b.size();
    out.central_positions.push_back(out.size + (record_at - cd_mark));
    // Every local header lies before the directory, so once the size check below passes this
    // offset fits 32 bits.
    put_central_header(b, archive, e, static_cast<uint32_t>(base + out.local_positions[i]));
    put(b, e.name);
    put(b, e.central_extra);
    put(b, e.comment);
    out.units.push_back({out.central_positions.back(), out.size + (b.size() - cd_mark)});
  }
  const uint64_t cd_end = cd_start + (b.size() - cd_mark);
  // Everything up to the end of the archive comment must be reachable by 32-bit offsets.
  if (cd_end + END_RECORD_SIZE + archive.comment.size() > std::numeric_limits<uint32_t>::max())
    throw std::runtime_error("the self-extractor would be larger than 4 GiB, which needs ZIP64");
  out.end_record_offset = static_cast<uint32_t>(cd_end);
  // The same place twice: end_record_offset counts from the image's start, end_record_position
  // from the laid-out archive's.
  out.end_record_position = cd_end - base;
  // Past 65,535 entries the count wraps, as writers without ZIP64 leave it;
  // readers walk the directory by its size.
  const uint32_t count = static_cast<uint32_t>(archive.entries.size() & 0xFFFF);
  // Zeroed, so the disk numbers read 0.
  uint8_t end[END_RECORD_SIZE] = {};
  write_u32(end, record_signature(END_RECORD));
  write_u16(end + END_ENTRIES_ON_DISK, count);
  write_u16(end + END_ENTRIES, count);
  write_u32(end + END_DIRECTORY_SIZE, static_cast<uint32_t>(cd_end - cd_start));
  write_u32(end + END_DIRECTORY_OFFSET, static_cast<uint32_t>(cd_start));
  write_u16(end + END_COMMENT_LENGTH, static_cast<uint32_t>(archive.comment.size()));
  b.insert(b.end(), end, end + sizeof end);
  put(b, archive.comment);
  // One take_held from cd_mark makes the directory, the end record and the comment a single held
  // piece.
  take_held(out, cd_mark);
  // The end record's unit runs to the end of the comment.
  out.units.push_back({out.end_record_position, out.size});
  // The meter's 100 %: a sum that does not fit 32 bits is capped.
  out.total_uncompressed = static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
  return out;
}

uint8_t* held_at(LaidOutArchive& laid_out, uint64_t position, uint64_t count) {
  auto piece = piece_at(laid_out.pieces, position);
  // Only a range lying wholly inside one held piece can be patched; a range in input data, one
  // crossing pieces or one outside the archive is a logic error.
  if (piece == laid_out.pieces.end() || piece->from_input || position + count > piece->position + piece->size)
    throw std::logic_error("no header at " + std::to_string(position));
  return laid_out.held.data() + piece->from + (position - piece->position);
}

void write_laid_out(OutputFile& out, const LaidOutArchive& laid_out, const ArchiveInput& input, uint64_t from,
                    uint64_t to) {
  // Starts at the piece holding `from` and stops at the first piece beginning at or past `to`;
  // each piece is clamped to [from, to).
  for (auto piece = piece_at(laid_out.pieces, from); piece != laid_out.pieces.end() && piece->position < to; ++piece) {
    const uint64_t start = std::max(from, piece->position), end = std::min(to, piece->position + piece->size);
    // Skips a piece that clamping leaves empty, as when `from` lies past the archive's end and
    // piece_at returned the last piece.
    if (start >= end) continue;
    // The clamped start as an offset into held, or into the input, depending on the piece.
    const uint64_t at = piece->from + (start - piece->position);
    if (piece->from_input) {
      copy_input(out, input, at, end - start);
    } else {
      write_output(out, laid_out.held.data() + at, end - start);
    }
  }
}
