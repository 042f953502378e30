#include "laid_out_archive.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "little_endian.h"

namespace {

void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void put(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// A length a header holds in 16 bits. Every field mksfx adds was checked as
// it was added; this keeps any length that would still not fit from being
// written cut short.
void put_length(Bytes& b, size_t length, const ZipArchive& archive, const ZipEntry& e, const char* what) {
  if (length > MAX_FIELD_LENGTH)
    refuse_entry(origin_of(archive, e), e.name,
                 std::string(what) + " would be " + std::to_string(length) + " bytes long, more than a header can hold");
  put16(b, static_cast<uint32_t>(length));
}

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

// Makes the bytes put into `held` since `mark` the next stretch of the
// archive, one piece with the stretch of held bytes just before it.
void take_held(LaidOutArchive& out, size_t mark) {
  const uint64_t size = out.held.size() - mark;
  Piece* last = out.pieces.empty() ? nullptr : &out.pieces.back();
  if (last && !last->from_input && last->from + last->size == mark) {
    last->size += size;
  } else {
    out.pieces.push_back({out.size, size, false, mark});
  }
  out.size += size;
}

void take_input(LaidOutArchive& out, uint64_t from, uint64_t size) {
  if (size == 0) return;
  out.pieces.push_back({out.size, size, true, from});
  out.size += size;
}

// The piece holding `position`.
std::vector<Piece>::const_iterator piece_at(const std::vector<Piece>& pieces, uint64_t position) {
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
    put32(b, record_signature(SPANNING_MARKER));
    take_held(out, 0);
    out.units.push_back({0, out.size});
  }
  for (const ZipEntry& e : archive.entries) {
    const uint64_t header_at = out.size;
    out.local_positions.push_back(header_at);
    size_t mark = b.size();
    put32(b, record_signature(LOCAL_HEADER));
    put_common_fields(b, e);
    put_length(b, e.name.size(), archive, e, "its name");
    put_length(b, e.local_extra.size(), archive, e, "its local extra field");
    put(b, e.name);
    put(b, e.local_extra);
    take_held(out, mark);
    const uint64_t header_end = out.size + ((e.flags & FLAG_ENCRYPTED) ? ENCRYPTION_HEADER_SIZE : 0);
    out.units.push_back({header_at, std::min<uint64_t>(header_end, out.size + e.compressed_size)});
    take_input(out, e.data_offset, e.compressed_size);
    if (e.flags & FLAG_DESCRIPTOR) {
      mark = b.size();
      out.units.push_back({out.size, out.size + DESCRIPTOR_SIZE});
      put32(b, ZIP_DESCRIPTOR_SIGNATURE);
      put32(b, e.crc);
      put32(b, e.compressed_size);
      put32(b, e.uncompressed_size);
      take_held(out, mark);
    }
    total += e.uncompressed_size;
    out.any_encrypted = out.any_encrypted || (e.flags & FLAG_ENCRYPTED);
  }

  const uint64_t cd_start = base + out.size;
  const size_t cd_mark = b.size();
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry& e = archive.entries[i];
    const size_t record_at = b.size();
    out.central_positions.push_back(out.size + (record_at - cd_mark));
    put32(b, record_signature(CENTRAL_HEADER));
    put16(b, e.version_made_by);
    put_common_fields(b, e);
    put_length(b, e.name.size(), archive, e, "its name");
    put_length(b, e.central_extra.size(), archive, e, "its central extra field");
    put_length(b, e.comment.size(), archive, e, "its comment");
    put16(b, 0);  // disk number start
    put16(b, e.internal_attributes);
    put32(b, e.external_attributes);
    put32(b, static_cast<uint32_t>(base + out.local_positions[i]));
    put(b, e.name);
    put(b, e.central_extra);
    put(b, e.comment);
    out.units.push_back({out.central_positions.back(), out.size + (b.size() - cd_mark)});
  }
  const uint64_t cd_end = cd_start + (b.size() - cd_mark);
  if (cd_end + ZIP_END_RECORD_SIZE + archive.comment.size() > std::numeric_limits<uint32_t>::max())
    throw std::runtime_error("the self-extractor would be larger than 4 GiB, which needs ZIP64");
  out.end_record_offset = static_cast<uint32_t>(cd_end);
  out.end_record_position = cd_end - base;
  // Past 65,535 entries the count wraps, as writers without ZIP64 leave it;
  // readers walk the directory by its size.
  const uint32_t count = static_cast<uint32_t>(archive.entries.size() & 0xFFFF);
  put32(b, record_signature(END_RECORD));
  put16(b, 0);
  put16(b, 0);
  put16(b, count);
  put16(b, count);
  put32(b, static_cast<uint32_t>(cd_end - cd_start));
  put32(b, static_cast<uint32_t>(cd_start));
  put16(b, static_cast<uint32_t>(archive.comment.size()));
  put(b, archive.comment);
  take_held(out, cd_mark);
  out.units.push_back({out.end_record_position, out.size});
  // The meter's 100 %: a sum that does not fit 32 bits is capped.
  out.total_uncompressed = static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
  return out;
}

uint8_t* held_at(LaidOutArchive& laid_out, uint64_t position) {
  auto piece = piece_at(laid_out.pieces, position);
  if (piece == laid_out.pieces.end() || piece->from_input || position >= piece->position + piece->size)
    throw std::logic_error("no header at " + std::to_string(position));
  return laid_out.held.data() + piece->from + (position - piece->position);
}

void write_laid_out(OutputFile& out, const LaidOutArchive& laid_out, const ArchiveInput& input, uint64_t from,
                    uint64_t to) {
  for (auto piece = piece_at(laid_out.pieces, from); piece != laid_out.pieces.end() && piece->position < to; ++piece) {
    const uint64_t start = std::max(from, piece->position), end = std::min(to, piece->position + piece->size);
    if (start >= end) continue;
    const uint64_t at = piece->from + (start - piece->position);
    if (piece->from_input) {
      copy_input(out, input, at, end - start);
    } else {
      write_output(out, laid_out.held.data() + at, end - start);
    }
  }
}
