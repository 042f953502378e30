// Build-time generator of the stub's stored resources: the message catalogue
// followed by the main dialog template as one raw Deflate stream with its
// offset table, and the password and licence dialog templates, one behind
// the other, as a second stream. Each
// stream is checked with the stub's own decoder: it must decode to exactly
// its source and never ask for a byte past its stored length.
//
// usage: make_resources MESSAGES.txt MAIN.dlg PASSWORD.dlg LICENSE.dlg OUT.h OUT.cc
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/inflate_memory.h"
#include "format/little_endian.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "resource_source.h"
#include "resources/store_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes deflate_raw(const Bytes& data, int level, int strategy) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&zs, data.size()) + 16);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

bool holds_forbidden_bytes(const Bytes& data) {
  // The stub's bytes must hold no whole ZIP record signature and no image marker.
  std::vector<Bytes> patterns = {Bytes(SFX_MARKER, SFX_MARKER + sizeof SFX_MARKER)};
  for (int kind = 0; kind < RECORD_KINDS; ++kind) {
    Bytes signature(SIGNATURE_SIZE);
    write_u32(signature.data(), record_signature(static_cast<RecordKind>(kind)));
    patterns.push_back(signature);
  }
  for (const Bytes& p : patterns)
    for (size_t i = 0; i + p.size() <= data.size(); ++i)
      if (memcmp(data.data() + i, p.data(), p.size()) == 0) return true;
  return false;
}

struct Decoded {
  bool whole;  // the stream ended well and fitted
  Bytes bytes;
  uint32_t dry_pulls;
};

// Decodes as the stub does at start-up, with a window never written to.
Decoded decode_with_stub_decoder(const Bytes& stream, uint32_t capacity) {
  auto inflater = std::make_unique<Inflater>();
  Bytes target(capacity);
  MemoryInflateOutcome out =
      inflate_to_memory(*inflater, stream.data(), static_cast<uint32_t>(stream.size()), target.data(), capacity);
  target.resize(out.produced < capacity ? out.produced : capacity);
  return {out.result == INFLATE_OK && out.produced <= capacity, target, inflater->dry_pulls};
}

// libdeflate's slowest level, which often finds a shorter stream than zlib's.
Bytes deflate_libdeflate(const Bytes& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  if (!compressor) throw std::runtime_error("libdeflate_alloc_compressor");
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  const size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  if (size == 0) throw std::runtime_error("libdeflate_deflate_compress");
  out.resize(size);
  return out;
}

// The smallest stream that decodes back to `data` within `capacity`, holds no
// forbidden bytes and ends inside its stored length.
Bytes store(const Bytes& data, uint32_t capacity, const char* what) {
  std::vector<Bytes> candidates = {deflate_libdeflate(data)};
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_FIXED})
    for (int level = 9; level >= 6; --level) candidates.push_back(deflate_raw(data, level, strategy));
  Bytes best;
  for (Bytes& stream : candidates) {
    Decoded d = decode_with_stub_decoder(stream, capacity);
    if (d.dry_pulls != 0) {
      // The look-ahead of the last code would ask past the end: keep one
      // spare byte behind the final block and count it.
      stream.push_back(0);
      d = decode_with_stub_decoder(stream, capacity);
    }
    if (!d.whole || d.bytes != data || d.dry_pulls != 0 || holds_forbidden_bytes(stream)) continue;
    if (best.empty() || stream.size() < best.size()) best = stream;
  }
  if (best.empty()) throw std::runtime_error(std::string("no usable stream for the ") + what);
  return best;
}

void write_array(std::ostream& out, const char* type, const char* name, const std::vector<uint32_t>& values) {
  out << "const " << type << " " << name << "[" << values.size() << "] = {";
  for (size_t i = 0; i < values.size(); ++i) out << (i % 12 ? " " : "\n    ") << values[i] << ",";
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: make_resources MESSAGES.txt MAIN.dlg PASSWORD.dlg LICENSE.dlg OUT.h OUT.cc\n");
    return 2;
  }
  try {
    std::vector<std::string> messages = read_message_catalogue(argv[1]);
    if (messages.size() != MESSAGE_SLOTS)
      throw std::runtime_error("the catalogue must hold " + std::to_string(MESSAGE_SLOTS) + " messages");
    Bytes store_bytes;
    std::vector<uint32_t> offsets;
    for (const std::string& m : messages) {
      offsets.push_back(static_cast<uint32_t>(store_bytes.size()));
      store_bytes.insert(store_bytes.end(), m.begin(), m.end());
      store_bytes.push_back(0);
    }
    offsets.push_back(static_cast<uint32_t>(store_bytes.size()));
    std::vector<TemplateControl> main_controls;
    Bytes main_template = read_dialog_template(argv[2], &main_controls);
    Bytes password_template = read_dialog_template(argv[3]);
    const Bytes license_template = read_dialog_template(argv[4]);
    if (main_template.size() > MAIN_TEMPLATE_COPY_SIZE) throw std::runtime_error("main dialog template too long");
    if (offsets.back() + MAIN_TEMPLATE_COPY_SIZE > STORE_BUFFER_SIZE)
      throw std::runtime_error("the texts leave no room for the main dialog template copy");
    if (password_template.size() > PASSWORD_TEMPLATE_SIZE) throw std::runtime_error("password template too long");
    const size_t password_size = password_template.size();
    // A template must start on a 4-byte boundary.
    password_template.resize((password_template.size() + 3) & ~size_t{3});
    const uint32_t license_offset = static_cast<uint32_t>(password_template.size());
    password_template.insert(password_template.end(), license_template.begin(), license_template.end());
    if (password_template.size() > DIALOG_TEMPLATES_SIZE) throw std::runtime_error("licence template too long");
    store_bytes.insert(store_bytes.end(), main_template.begin(), main_template.end());
    if (store_bytes.size() > STORE_DECODED_LIMIT) throw std::runtime_error("message store too long");

    Bytes message_stream = store(store_bytes, STORE_DECODED_LIMIT, "message store");
    Bytes password_stream = store(password_template, DIALOG_TEMPLATES_SIZE, "dialog templates");

    std::ofstream header(argv[5]);
    header << "// Generated by make_resources; do not edit.\n#pragma once\n\n#include <cstdint>\n\n"
           << "#include \"resources/store_layout.h\"\n\n"
           << "constexpr uint32_t MESSAGE_STREAM_LENGTH = " << message_stream.size() << ";\n"
           << "constexpr uint32_t MESSAGE_STORE_DECODED_SIZE = " << store_bytes.size() << ";\n"
           << "constexpr uint32_t DIALOG_TEMPLATES_STREAM_LENGTH = " << password_stream.size() << ";\n"
           << "constexpr uint32_t PASSWORD_TEMPLATE_DECODED_SIZE = " << password_size << ";\n"
           << "constexpr uint32_t LICENSE_TEMPLATE_OFFSET = " << license_offset << ";\n"
           << "constexpr uint32_t DIALOG_TEMPLATES_DECODED_SIZE = " << password_template.size() << ";\n\n"
           << "// Where the main dialog's controls stand: id, y and the offset of y.\n"
           << "constexpr TemplateControl MAIN_TEMPLATE_CONTROLS[] = {";
    for (const TemplateControl& c : main_controls) header << "\n    {" << c.id << ", " << c.y << ", " << c.y_at << "},";
    header << "\n};\n\n"
           << "extern const MessageOffset message_offsets[" << offsets.size() << "];\n"
           << "extern const uint8_t message_stream[MESSAGE_STREAM_LENGTH];\n"
           << "extern const uint8_t dialog_templates_stream[DIALOG_TEMPLATES_STREAM_LENGTH];\n";
    std::ofstream source(argv[6]);
    source << "// Generated by make_resources; do not edit.\n#include \"resources/resource_data.h\"\n\n";
    write_array(source, "MessageOffset", "message_offsets", offsets);
    write_array(source, "uint8_t", "message_stream",
                std::vector<uint32_t>(message_stream.begin(), message_stream.end()));
    write_array(source, "uint8_t", "dialog_templates_stream",
                std::vector<uint32_t>(password_stream.begin(), password_stream.end()));
    if (!header || !source) throw std::runtime_error("cannot write the output");
    printf("message store: %zu bytes (%u of texts, %zu of template) in %zu; dialog templates: %zu in %zu\n",
           store_bytes.size(), offsets.back(), main_template.size(), message_stream.size(), password_template.size(),
           password_stream.size());
  } catch (const std::exception& e) {
    fprintf(stderr, "make_resources: %s\n", e.what());
    return 1;
  }
  return 0;
}
