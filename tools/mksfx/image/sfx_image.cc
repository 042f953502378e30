/*
 * Builds a self-extractor image from a bare stub and a laid-out archive. read_stub finds the
 * stub's header record by its marker and refuses stubs already finished or holding ZIP signatures.
 * It then reads the PE layout unless the stub is ELF. plan_image and frame_image place the
 * configuration block: right after an ELF stub, or at the end of a new PE section so that the
 * archive follows it directly. frame_image then fills the header record. write_image writes the
 * front and the archive range while the output counts the CRC, and patches that CRC into the
 * record last.
 */
#include "image/sfx_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "format/elf_header.h"
#include "format/little_endian.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "image/pe_format.h"

namespace {

// At least the section's file size: a licence makes the block larger than a page.
constexpr uint32_t CARRIER_VIRTUAL_SIZE = 0x1000;
// Initialised data, readable.
constexpr uint32_t CARRIER_CHARACTERISTICS = 0x00000040 | 0x40000000;
// Exactly eight bytes with no terminating zero, filling the section header's name field, which
// memcpy copies whole.
constexpr char CARRIER_NAME[8] = {'_', 't', 'o', 'v', 'r', 'i', 'n', '_'};

// A 48-bit value of the header record: its low 32 bits, and bits 32-47 in
// the field's high half, zero below 4 GiB.
void set_header_value(uint32_t& low, uint16_t& high, uint64_t value) {
  low = static_cast<uint32_t>(value);
  high = static_cast<uint16_t>(value >> 32);
}

size_t find_bytes(const Bytes& haystack, const uint8_t* needle, size_t length) {
  // The first match, or npos; an empty needle matches at 0.
  const auto at = std::search(haystack.begin(), haystack.end(), needle, needle + length);
  return at == haystack.end() ? std::string::npos : static_cast<size_t>(at - haystack.begin());
}

// Checks the MZ bytes, the PE signature at e_lfanew and the PE32 magic, then takes the section
// count, alignments and header size from the file and optional headers.
PeLayout read_pe(const Bytes& stub) {
  if (stub.size() < DOS_HEADER_SIZE || stub[0] != 'M' || stub[1] != 'Z')
    throw std::runtime_error("the stub is neither a PE nor an ELF executable");
  PeLayout pe{};
  pe.lfanew = get32(stub, DOS_LFANEW_OFFSET);
  // Refused as a whole with a message for the user; get32 on its own would only throw
  // out_of_range.
  if (pe.lfanew + PE_HEADERS_SIZE > stub.size() || get32(stub, pe.lfanew) != PE_SIGNATURE)
    throw std::runtime_error("the stub has no PE header");
  const size_t file_header = pe.lfanew + PE_SIGNATURE_SIZE;
  pe.optional_header = file_header + FILE_HEADER_SIZE;
  if (get16(stub, pe.optional_header) != PE32_MAGIC) throw std::runtime_error("the stub is not a 32-bit PE executable");
  pe.sections = get16(stub, file_header + FILE_NUMBER_OF_SECTIONS);
  // The section table begins where the optional header ends, at the size the file header declares,
  // not at a fixed offset.
  pe.section_table = pe.optional_header + get16(stub, file_header + FILE_SIZE_OF_OPTIONAL_HEADER);
  pe.section_alignment = get32(stub, pe.optional_header + OPTIONAL_SECTION_ALIGNMENT);
  pe.file_alignment = get32(stub, pe.optional_header + OPTIONAL_FILE_ALIGNMENT);
  pe.size_of_headers = get32(stub, pe.optional_header + OPTIONAL_SIZE_OF_HEADERS);
  // align_up divides by these, so a zero alignment would divide by zero.
  if (pe.file_alignment == 0 || pe.section_alignment == 0) throw std::runtime_error("the stub's PE header is damaged");
  return pe;
}

// The section "_tovrin_" holds the configuration block at its end, since the
// archive follows the block directly. The archive lies behind the last
// section, where the loader neither maps it nor checks it against the file's
// size: a large archive costs no memory at start, and a self-extractor cut
// short in transfer still starts, and its own checks report the damage.
uint64_t carrier_size(const Stub& stub, uint64_t config_size) { return align_up(config_size, stub.pe.file_alignment); }

// The front of a PE stub carrying the section "_tovrin_" of `raw_size`
// bytes: the stub with the section added to its headers, padded to where
// the section begins.
Bytes pe_front(const Stub& stub_file, uint64_t raw_size) {
  // Copies the stub, finds where existing section data starts and where the virtual address space
  // ends, and then writes a ninth header slot after the existing ones.
  const Bytes& stub = stub_file.bytes;
  const PeLayout& pe = stub_file.pe;
  Bytes image = stub;
  const size_t new_header = pe.section_table + SECTION_HEADER_SIZE * pe.sections;
  // UINT32_MAX leaves no limit when no section has file data.
  uint32_t first_raw = UINT32_MAX, end_va = 0;
  for (uint16_t i = 0; i < pe.sections; ++i) {
    size_t s = pe.section_table + SECTION_HEADER_SIZE * i;
    uint32_t raw = get32(stub, s + SECTION_RAW_POINTER), size = get32(stub, s + SECTION_RAW_SIZE);
    // Sections with no raw size take no file bytes, so they do not bound the header area.
    if (size && raw < first_raw) first_raw = raw;
    uint64_t end = uint64_t{get32(stub, s + SECTION_VIRTUAL_ADDRESS)} + get32(stub, s + SECTION_VIRTUAL_SIZE);
    // Example: address 0x3000, size 0x1234, alignment 0x1000 gives 0x4234, rounded to 0x5000; the
    // new section goes at the highest such end.
    end_va = std::max<uint32_t>(end_va, static_cast<uint32_t>(align_up(end, pe.section_alignment)));
  }
  // The new header must lie inside SizeOfHeaders and before the first section's data, or it would
  // overwrite that data.
  if (new_header + SECTION_HEADER_SIZE > pe.size_of_headers || new_header + SECTION_HEADER_SIZE > first_raw)
    throw std::runtime_error("the stub's headers have no room for another section");
  // A nonzero first word in the certificate directory entry marks a signed stub; the added section
  // and appended archive change the signed file.
  if (get32(stub, pe.optional_header + OPTIONAL_DATA_DIRECTORIES + CERTIFICATE_DIRECTORY * DATA_DIRECTORY_SIZE) != 0)
    throw std::runtime_error("the stub is signed; sign the finished self-extractor instead");
  // The slot must be zero, so nothing kept in the header padding is overwritten.
  for (size_t i = new_header; i < new_header + SECTION_HEADER_SIZE; ++i)
    if (image[i] != 0) throw std::runtime_error("the stub's headers have no room for another section");

  // Pads to the file alignment so the section's raw pointer, the padded size, is aligned; for
  // example, 0x2345 with 0x200 becomes 0x2400.
  image.resize(align_up(image.size(), pe.file_alignment), 0);
  const uint32_t virtual_size =
      std::max<uint32_t>(CARRIER_VIRTUAL_SIZE, static_cast<uint32_t>(align_up(raw_size, pe.section_alignment)));
  memcpy(image.data() + new_header, CARRIER_NAME, 8);
  set32(image, new_header + SECTION_VIRTUAL_SIZE, virtual_size);
  set32(image, new_header + SECTION_VIRTUAL_ADDRESS, end_va);
  set32(image, new_header + SECTION_RAW_SIZE, static_cast<uint32_t>(raw_size));
  set32(image, new_header + SECTION_RAW_POINTER, static_cast<uint32_t>(image.size()));
  set32(image, new_header + SECTION_CHARACTERISTICS, CARRIER_CHARACTERISTICS);
  set16(image, pe.lfanew + PE_SIGNATURE_SIZE + FILE_NUMBER_OF_SECTIONS, pe.sections + 1u);
  // SizeOfImage must cover the new section's end, rounded to the section alignment.
  set32(image, pe.optional_header + OPTIONAL_SIZE_OF_IMAGE,
        static_cast<uint32_t>(align_up(uint64_t{end_va} + virtual_size, pe.section_alignment)));
  return image;
}

}  // namespace

bool holds_zip_signature(const Bytes& bytes) {
  // Each record kind's signature is written little-endian and searched for; one hit is enough.
  for (int kind = 0; kind < RECORD_KINDS; ++kind) {
    uint8_t signature[SIGNATURE_SIZE];
    write_u32(signature, record_signature(static_cast<RecordKind>(kind)));
    if (find_bytes(bytes, signature, SIGNATURE_SIZE) != std::string::npos) return true;
  }
  return false;
}

// The stub looks for its header by the first occurrence of the marker, and
// so does this tool.
Stub read_stub(Bytes bytes) {
  Stub stub;
  stub.bytes = std::move(bytes);
  const Bytes& b = stub.bytes;
  stub.header_at = find_bytes(b, SFX_MARKER, sizeof SFX_MARKER);
  if (stub.header_at == std::string::npos) throw std::runtime_error("the stub has no header record");
  // A bare stub's record is all zeros behind its marker; a finished one says
  // so in its completion field. Anything else only happens to hold the
  // marker's bytes (mksfx itself does).
  if (stub.header_at + SFX_HEADER_SIZE > b.size()) throw std::runtime_error("the stub has no header record");
  // The completion field tells a bare stub (zero) from a finished self-extractor; any other value
  // means the marker's bytes turned up by chance.
  const uint16_t completion = get16(b, stub.header_at + offsetof(SfxHeader, completion));
  if (completion == SFX_COMPLETED)
    throw std::runtime_error("the stub is already part of a self-extractor; give the bare stub");
  if (completion != 0) throw std::runtime_error("the stub has no header record: it is not a stub");
  // Checked over the whole stub, since a reader scanning the image would stop at such bytes.
  if (holds_zip_signature(b))
    throw std::runtime_error("the stub holds a ZIP record signature and would confuse ZIP readers");
  stub.abilities = get16(b, stub.header_at + offsetof(SfxHeader, abilities));
  // Anything not ELF goes to read_pe, which refuses it unless it begins with MZ.
  stub.elf = is_elf(b.data(), b.size());
  if (stub.elf && !read_elf_header(b.data(), b.size()).known)
    throw std::runtime_error("the stub is an ELF file of neither 32 nor 64 bits, or not little-endian");
  if (!stub.elf) stub.pe = read_pe(b);
  return stub;
}

// Each chosen flag needs its ability bit; the first missing one throws. LZMA is checked apart
// because it is not an option flag.
void check_abilities(const Stub& stub, const SfxOptions& options, bool lzma) {
  struct Need {
    uint32_t flag;
    uint16_t ability;
    const char* what;
  };
  static const Need NEEDS[] = {
      {SFX_RUN_COMMAND, STUB_RUNS_COMMAND, "--run: the stub cannot run a command"},
      {SFX_LICENSE, STUB_ASKS_LICENSE, "--license: the stub cannot ask to accept a licence"},
      {SFX_TEMP_FOLDER, STUB_TEMP_FOLDER, "--temp: the stub cannot unpack into a temporary folder"},
      {SFX_NO_ARCHIVER_BUTTON, STUB_HIDES_ARCHIVER_BUTTON, "--no-archiver-button: the stub cannot hide the button"},
      {SFX_SOLID, STUB_UNPACKS_SOLID, "--solid: the stub cannot unpack a solid archive"}};
  const char* const instead = "; use a newer stub";
  for (const Need& need : NEEDS)
    if ((options.flags & need.flag) && !(stub.abilities & need.ability))
      throw std::runtime_error(std::string(need.what) + instead);
  if (lzma && !(stub.abilities & STUB_DECODES_LZMA))
    throw std::runtime_error(std::string("--lzma: the stub cannot decode LZMA") + instead);
}

std::string zip64_limit(const Stub& stub) {
  // Empty means the stub reads ZIP64; callers test emptiness to decide whether the 32-bit limits
  // apply.
  if (stub.abilities & STUB_READS_ZIP64) return "";
  return stub.elf ? "; the stub reads archives of up to 4 GiB and 65,535 entries: use a newer stub"
                  : "; the Windows stub reads archives of up to 4 GiB and 65,535 entries: use a Linux stub";
}

// Example: folder "app" and all else empty gives "app\0" and four lone zero bytes, eight bytes in
// all.
Bytes make_config_block(const SfxOptions& options) {
  struct Field {
    const std::string& text;
    size_t limit;
    const char* what;
  };
  // Fills the second slot with a lone zero byte; Field holds references, so this local must
  // outlive fields.
  const std::string unused;
  const Field fields[CONFIG_STRING_COUNT] = {{options.folder, 260, "--folder"},
                                             {unused, 0, ""},
                                             {options.start_message, 513, "--message"},
                                             {options.title, 64, "--title"},
                                             {options.info, 511, "--info"}};
  const Field extras[] = {{options.run_command, RUN_COMMAND_MAX, "--run"},
                          {options.license, LICENSE_MAX, "the licence"}};
  const uint32_t extra_flags[] = {SFX_RUN_COMMAND, SFX_LICENSE};
  Bytes block;
  auto add = [&block](const Field& f) {
    if (f.text.size() > f.limit)
      throw std::runtime_error(std::string(f.what) + " is " + std::to_string(f.text.size()) + " characters; at most " +
                               std::to_string(f.limit) + " fit");
    // A zero byte inside a text would end it early for a reader that splits the block at zeros.
    if (f.text.find('\0') != std::string::npos) throw std::runtime_error(std::string(f.what) + " holds a zero byte");
    block.insert(block.end(), f.text.begin(), f.text.end());
    block.push_back(0);
  };
  for (const Field& f : fields) add(f);
  // The limit covers the five texts only; the command and licence are checked against their own
  // limits.
  if (block.size() > CONFIG_BLOCK_MAX)
    throw std::runtime_error("the texts together take " + std::to_string(block.size()) + " bytes; at most " +
                             std::to_string(CONFIG_BLOCK_MAX) + " fit");
  for (size_t i = 0; i < std::size(extras); ++i)
    if (options.flags & extra_flags[i]) add(extras[i]);
  return block;
}

// Example for PE: stub 0x2345, alignment 0x200, block 0x30 gives a 0x200 carrier, block at
// 0x2400+0x200-0x30 = 0x25D0, archive at 0x2600.
ImagePlan plan_image(const Stub& stub, const SfxOptions& options) {
  ImagePlan plan;
  const uint64_t config_size = make_config_block(options).size();
  plan.config_offset =
      stub.elf ? stub.bytes.size()
               : align_up(stub.bytes.size(), stub.pe.file_alignment) + carrier_size(stub, config_size) - config_size;
  plan.archive_offset = plan.config_offset + config_size;
  return plan;
}

ImageFrame frame_image(const Stub& stub_file, const SfxOptions& options, uint64_t archive_size,
                       const ArchiveFacts& facts) {
  const Bytes& stub = stub_file.bytes;
  const ImagePlan plan = plan_image(stub_file, options);
  // Built again from the same options, so its size matches the one plan_image used.
  const Bytes config = make_config_block(options);
  ImageFrame frame;
  Bytes& image = frame.front;
  uint32_t entry_point, headers_end;
  if (stub_file.elf) {
    image = stub;
    const ElfHeader elf = read_elf_header(stub.data(), stub.size());
    // The header record's entry-point field holds 32 bits.
    if (elf.entry_high != 0) throw std::runtime_error("the stub's entry point does not fit 32 bits");
    entry_point = elf.entry;
    headers_end = elf.size;
  } else {
    image = pe_front(stub_file, carrier_size(stub_file, config.size()));
    // pe_front ends where the section begins; zeros fill the section up to the block.
    image.resize(plan.config_offset, 0);
    entry_point = get32(stub, stub_file.pe.lfanew + PE_ENTRY_POINT_OFFSET);
    // The CRC may start here, leaving out the headers that signing changes.
    headers_end = static_cast<uint32_t>(stub_file.pe.lfanew + PE_HEADERS_SIZE);
  }
  if (image.size() != plan.config_offset) throw std::logic_error("configuration block misplaced");
  image.insert(image.end(), config.begin(), config.end());
  frame.size = image.size() + archive_size;
  const std::string limit = zip64_limit(stub_file);
  if (!limit.empty() && !facts.zip64_need.empty())
    throw std::runtime_error("the archive needs ZIP64 (" + facts.zip64_need + ")" + limit);
  // A stub without ZIP64 is held to 32-bit offsets.
  if (!limit.empty() && frame.size > UINT32_MAX)
    throw std::runtime_error("the self-extractor would be larger than 4 GiB" + limit);
  if (frame.size > SFX_HEADER_MAX_VALUE)
    throw std::runtime_error("the self-extractor would be larger than 256 TiB, the most its header record holds");
  // The meter's 100 %: for a stub that keeps to 32 bits a larger sum is capped.
  const uint64_t total =
      limit.empty() ? facts.total_uncompressed : std::min<uint64_t>(facts.total_uncompressed, UINT32_MAX);
  if (total > SFX_HEADER_MAX_VALUE)
    throw std::runtime_error("the files unpack to more than 256 TiB, the most the header record holds");

  uint32_t flags = options.flags;
  // A setup.exe as it ships: no button for an archiver it does not carry,
  // and an image check that signing, which changes the headers, leaves
  // whole.
  if (!stub_file.elf) {
    // Added only where the stub can hide the button, so check_abilities does not refuse a default.
    if (!options.archiver_button && (stub_file.abilities & STUB_HIDES_ARCHIVER_BUTTON)) flags |= SFX_NO_ARCHIVER_BUTTON;
    if (!options.crc_whole_image) flags |= SFX_CRC_AFTER_HEADERS;
  }
  if (facts.any_encrypted) flags |= SFX_ENCRYPTED;
  SfxHeader header{};
  // Fields left unset below, such as abilities, keep the stub's values.
  memcpy(&header, image.data() + stub_file.header_at, sizeof header);
  // The CRC is counted with its own field zero; checked_end stays zero unless the whole archive is
  // checked.
  header.image_crc = 0;
  header.checked_end = 0;
  header.archive_offset = static_cast<uint32_t>(plan.archive_offset);
  header.config_offset = static_cast<uint32_t>(plan.config_offset);
  set_header_value(header.end_record_offset, header.end_record_offset_high, facts.end_record_offset);
  set_header_value(header.total_uncompressed, header.total_uncompressed_high, total);
  header.disk_count = facts.disk_count;
  header.completion = SFX_COMPLETED;
  header.completed_mark = COMPLETED_MARK;
  write_u32(header.entry_point_rva, entry_point);
  if (options.check_crc) {
    // Without a whole archive the check ends where the archive begins, covering the front only.
    frame.crc_start = (flags & SFX_CRC_AFTER_HEADERS) ? headers_end : 0;
    frame.crc_end = plan.archive_offset;
    // A spanned set's program checks only itself: the other disks' segments
    // are checked entry by entry, by the entries' own CRCs.
    if (facts.whole_archive) {
      flags |= SFX_CRC_WHOLE_ARCHIVE;
      frame.crc_end = plan.archive_offset + archive_size;
      set_header_value(header.checked_end, header.checked_end_high, frame.crc_end);
    }
    // Offset of the CRC field within the image, patched by write_image.
    frame.crc_field = stub_file.header_at + offsetof(SfxHeader, image_crc);
  }
  header.flags = flags;
  memcpy(image.data() + stub_file.header_at, &header, sizeof header);
  return frame;
}

void write_image(OutputFile& out, const ImageFrame& frame, const LaidOutArchive& laid_out, const ZipArchive& archive,
                 uint64_t from, uint64_t to) {
  // Refuses a range whose length differs from the archive size the frame was made for.
  if (frame.front.size() + (to - from) != frame.size) throw std::logic_error("image framed for another archive");
  out.crc_start = frame.crc_start;
  out.crc_end = frame.crc_end;
  // Range set and CRC reset before any bytes are written, so the CRC read afterwards covers this
  // image only.
  out.crc = 0;
  write_output(out, frame.front.data(), frame.front.size());
  write_laid_out(out, laid_out, archive, from, to);
  // The CRC was counted with its own field zero, and is sealed last.
  if (frame.crc_end > frame.crc_start) {
    uint8_t crc[4];
    write_u32(crc, out.crc);
    patch_output(out, frame.crc_field, crc, sizeof crc);
  }
}
