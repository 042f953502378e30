#include "packing/solid_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "entries/unix_modes.h"
#include "files/output_file.h"
#include "files/scratch_file.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "image/laid_out_archive.h"
#include "packing/entry_times.h"
#include "packing/lzma_data.h"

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
    append_scratch(scratch, out.data(), out.size() - z.avail_out);
  } while (z.avail_in > 0 || (action == LZMA_FINISH && result != LZMA_STREAM_END));
}

// The newest of the entries' times, so that the same files make the same
// image.
void take_newest_time(const ZipArchive& inner, ZipEntry& e) {
  const EntryTime earliest = entry_time(0, std::nullopt);
  e.date = earliest.dos_date;
  e.time = earliest.dos_time;
  for (const KeptEntry& k : inner.entries)
    if ((uint32_t{k.date} << 16 | k.time) > (uint32_t{e.date} << 16 | e.time)) {
      e.date = k.date;
      e.time = k.time;
    }
}

// What follows the last '.' of the name's last component, "" where there is
// none or the component begins with it.
std::string_view extension(std::string_view name) {
  const std::string_view last = name.substr(name.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : last.substr(dot + 1);
}

// The folders first, in name order, so that each still comes before what it
// holds; then the rest by extension, by the name's last component, and by
// name. Files of a kind and of one name (a copyright, a Makefile in every
// folder) then neighbour each other in the dictionary, and what compresses
// poorly (archives, pictures) stays together, out of the text's way:
// /usr/share/doc came out 0.5 % smaller than in name order, 0.6 % smaller
// than by extension and folder.
void order_for_the_dictionary(std::vector<KeptEntry>& entries) {
  auto name = [](const KeptEntry& k) {
    return std::string_view(reinterpret_cast<const char*>(k.bytes.get()), k.lengths[0]);
  };
  auto folder = [&](const KeptEntry& k) { return name(k).ends_with('/'); };
  auto key = [&](const KeptEntry& k) {
    const std::string_view n = name(k);
    return std::tuple(extension(n), n.substr(n.rfind('/') + 1), n);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const KeptEntry& a, const KeptEntry& b) {
    if (folder(a) || folder(b)) return folder(a) && !folder(b);
    return key(a) < key(b);
  });
}

}  // namespace

ZipArchive make_solid(ZipArchive inner, uint32_t preset) {
  order_for_the_dictionary(inner.entries);
  const LaidOutArchive laid_out = lay_out(inner, 0);
  LzmaEncoder encoder(preset, laid_out.size);
  ScratchFile scratch = open_scratch_file();
  append_scratch(scratch, encoder.header.data(), encoder.header.size());
  Bytes out(COPY_BLOCK);
  OutputFile into;
  into.crc_end = laid_out.size;
  into.sink = [&](const uint8_t* in, size_t size) { encode(encoder, in, size, LZMA_RUN, out, scratch); };
  write_laid_out(into, laid_out, inner, 0, laid_out.size);
  encode(encoder, nullptr, 0, LZMA_FINISH, out, scratch);

  ZipEntry e;
  e.name = SOLID_ENTRY_NAME;
  e.version_made_by = VERSION_MADE_BY;
  e.version_needed = VERSION_LZMA;
  e.flags = FLAG_LZMA_END_MARKER;
  e.method = METHOD_LZMA;
  take_newest_time(inner, e);
  e.crc = into.crc;
  e.compressed_size = scratch.size;
  e.uncompressed_size = laid_out.size;
  e.external_attributes = SOLID_ENTRY_MODE << 16;
  e.local_end = scratch.size;
  ZipArchive solid;
  solid.path = inner.path;
  solid.entries.push_back(keep(e));
  add_input_file(solid.input, scratch.shown, std::move(scratch.fd));
  // The stub holds the local header's mode to the central record's.
  give_unix_modes(solid);
  return solid;
}
