/*
 * Lays out `inner` as a whole ZIP archive, compresses that layout as one LZMA stream into a
 * scratch file, and wraps the result as the one entry of a new archive. The encoder's header goes
 * to the scratch file first. write_laid_out then pushes the laid-out bytes through the sink, which
 * feeds each block to encode with LZMA_RUN, and a last encode with LZMA_FINISH flushes the stream.
 * The entry's CRC comes from the OutputFile as the bytes pass, and its sizes from the scratch file
 * and the layout.
 */
#include "solid_archive.h"

#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <utility>

#include "entry_times.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "laid_out_archive.h"
#include "lzma_data.h"
#include "output_file.h"
#include "scratch_file.h"

namespace {

constexpr uint32_t SOLID_ENTRY_MODE = S_IFREG | 0644;

// Feeds `size` bytes at `in` to the encoder, and what it makes to `scratch`.
void encode(LzmaEncoder& encoder, const uint8_t* in, size_t size, lzma_action action, Bytes& out,
            ScratchFile& scratch) {
  lzma_stream& z = encoder.stream;
  z.next_in = in;
  z.avail_in = size;
  lzma_ret result;
  do {
    z.next_out = out.data();
    z.avail_out = out.size();
    result = lzma_code(&z, action);
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (result != LZMA_OK && result != LZMA_STREAM_END) throw std::runtime_error("liblzma failed to compress");
    // Appends only what this call produced. The loop goes on until all input is taken, and when
    // finishing, until liblzma reports the stream's end, since one output block may not hold it
    // all.
    append_scratch(scratch, out.data(), out.size() - z.avail_out);
  } while (z.avail_in > 0 || (action == LZMA_FINISH && result != LZMA_STREAM_END));
}

// The newest of the entries' times, so that the same files make the same
// image.
void take_newest_time(const ZipArchive& inner, ZipEntry& e) {
  const EntryTime earliest = entry_time(0, std::nullopt);
  e.date = earliest.dos_date;
  e.time = earliest.dos_time;
  // Date above time makes one number that orders by time; for example, date 0x5A21 and time 0x6000
  // give 0x5A216000.
  for (const KeptEntry& k : inner.entries)
    if ((uint32_t{k.date} << 16 | k.time) > (uint32_t{e.date} << 16 | e.time)) {
      e.date = k.date;
      e.time = k.time;
    }
}

}  // namespace

ZipArchive make_solid(const ZipArchive& inner, uint32_t preset) {
  const LaidOutArchive laid_out = lay_out(inner, 0);
  LzmaEncoder encoder(preset, laid_out.size);
  ScratchFile scratch = open_scratch_file();
  append_scratch(scratch, encoder.header.data(), encoder.header.size());
  Bytes out(COPY_BLOCK);
  OutputFile into;
  // The CRC covers the layout up to its end, which is the entry's uncompressed data.
  into.crc_end = laid_out.size;
  into.sink = [&](const uint8_t* in, size_t size) { encode(encoder, in, size, LZMA_RUN, out, scratch); };
  write_laid_out(into, laid_out, inner, 0, laid_out.size);
  // Finishing with no input flushes the encoder and ends the stream with the marker that
  // FLAG_LZMA_END_MARKER declares.
  encode(encoder, nullptr, 0, LZMA_FINISH, out, scratch);

  ZipEntry e;
  e.name = SOLID_ENTRY_NAME;
  e.version_made_by = VERSION_MADE_BY;
  e.version_needed = VERSION_LZMA;
  e.flags = FLAG_LZMA_END_MARKER;
  e.method = METHOD_LZMA;
  take_newest_time(inner, e);
  e.crc = into.crc;
  // Counts the LZMA header too, because it was appended to the scratch file before the stream.
  e.compressed_size = scratch.size;
  e.uncompressed_size = laid_out.size;
  e.external_attributes = SOLID_ENTRY_MODE << 16;
  // No data descriptor follows, so the local entry ends with the scratch data.
  e.local_end = scratch.size;
  ZipArchive solid;
  solid.path = inner.path;
  solid.entries.push_back(keep(e));
  add_input_file(solid.input, scratch.shown, std::move(scratch.fd));
  return solid;
}
