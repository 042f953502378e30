/*
 * Rewrites the Windows stub's resource section to carry a given icon, version resource and
 * administrator request. dress_stub finds the section at the resource directory's address,
 * requires it to be last both in memory and in the file and to end the file, reads its tree, edits
 * the list, and writes a new tree in place of the old bytes padded to the file alignment. It then
 * brings the section's sizes, the directory's size, the initialized-data total and the image size
 * in line with the new length.
 */
#include "face/stub_face.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "archive/appended_numbers.h"
#include "face/pe_resources.h"
#include "image/pe_format.h"

namespace {

constexpr uint16_t ICON_GROUP_TYPE = 1;
constexpr uint16_t FIRST_ICON_ID = 1, ICON_GROUP_ID = 1, VERSION_ID = 1;
constexpr std::string_view AS_INVOKER = "level=\"asInvoker\"";
constexpr std::string_view REQUIRE_ADMINISTRATOR = "level=\"requireAdministrator\"";

// Each image becomes an icon resource; the group lists them as the file's
// directory does, with a resource number in place of the file offset.
void put_icon(std::vector<Resource>& resources, const std::vector<IconImage>& icon) {
  // The stub's own icons and groups all go, since the new images take numbers from 1 upward and a
  // group lists only those.
  std::erase_if(resources, [](const Resource& r) { return r.type == RESOURCE_ICON || r.type == RESOURCE_ICON_GROUP; });
  Resource group{RESOURCE_ICON_GROUP, ICON_GROUP_ID, LANGUAGE_US_ENGLISH, 0, {}};
  // The group's header: a reserved zero, the icon type, then the image count; read_icon_file caps
  // that at 256, so the numbers 1 to 256 fit 16 bits.
  append_u16(group.data, 0);
  append_u16(group.data, ICON_GROUP_TYPE);
  append_u16(group.data, static_cast<uint32_t>(icon.size()));
  for (size_t i = 0; i < icon.size(); ++i) {
    const uint16_t id = static_cast<uint16_t>(FIRST_ICON_ID + i);
    // Each group entry is the file's first 12 directory bytes followed by the 16-bit number of its
    // icon resource, 14 bytes in all.
    group.data.insert(group.data.end(), std::begin(icon[i].entry), std::end(icon[i].entry));
    append_u16(group.data, id);
    resources.push_back(Resource{RESOURCE_ICON, id, LANGUAGE_US_ENGLISH, 0, icon[i].data});
  }
  resources.push_back(std::move(group));
}

// In each manifest only the first asInvoker is replaced; the call throws when no manifest held
// one.
void ask_for_administrator(std::vector<Resource>& resources) {
  bool asked = false;
  for (Resource& r : resources) {
    if (r.type != RESOURCE_MANIFEST) continue;
    const auto at = std::search(r.data.begin(), r.data.end(), AS_INVOKER.begin(), AS_INVOKER.end());
    if (at == r.data.end()) continue;
    // erase returns the position where the removed text began, so the new text goes in exactly
    // there.
    const auto after = r.data.erase(at, at + static_cast<ptrdiff_t>(AS_INVOKER.size()));
    r.data.insert(after, REQUIRE_ADMINISTRATOR.begin(), REQUIRE_ADMINISTRATOR.end());
    asked = true;
  }
  if (!asked) throw std::runtime_error("--admin: the stub's manifest does not say " + std::string(AS_INVOKER));
}

}  // namespace

Stub dress_stub(Stub stub, const StubFace& face) {
  Bytes& b = stub.bytes;
  const PeLayout& pe = stub.pe;
  // The data directory array must be long enough to hold the resource entry.
  if (get32(b, pe.optional_header + OPTIONAL_NUMBER_OF_DATA_DIRECTORIES) <= RESOURCE_DIRECTORY)
    throw std::runtime_error("the stub has no resources to rewrite");
  // The resource entry of the data directories: its rva, then its size at +4.
  const size_t directory = pe.optional_header + OPTIONAL_DATA_DIRECTORIES + RESOURCE_DIRECTORY * DATA_DIRECTORY_SIZE;
  const uint32_t rva = get32(b, directory);
  size_t section = 0;
  // The section whose virtual address equals the directory's rva; where several match, the last
  // wins.
  for (uint16_t i = 0; i < pe.sections; ++i)
    if (get32(b, pe.section_table + SECTION_HEADER_SIZE * i + SECTION_VIRTUAL_ADDRESS) == rva)
      section = pe.section_table + SECTION_HEADER_SIZE * i;
  if (rva == 0 || section == 0) throw std::runtime_error("the stub has no resource section to rewrite");
  const uint32_t raw = get32(b, section + SECTION_RAW_POINTER), raw_size = get32(b, section + SECTION_RAW_SIZE);
  // The section itself passes this test; any other section above it in memory or in the file would
  // have to move when it grows.
  for (uint16_t i = 0; i < pe.sections; ++i) {
    const size_t other = pe.section_table + SECTION_HEADER_SIZE * i;
    if (get32(b, other + SECTION_VIRTUAL_ADDRESS) > rva || get32(b, other + SECTION_RAW_POINTER) > raw)
      throw std::runtime_error("the stub's resource section is not its last, which mksfx would have to move");
  }
  if (uint64_t{raw} + raw_size != b.size())
    throw std::runtime_error("the stub holds bytes behind its resource section, which mksfx would have to move");

  // Only bytes both stored in the file and within the virtual size are parsed; the raw size may
  // include alignment padding.
  const uint32_t used = std::min(raw_size, get32(b, section + SECTION_VIRTUAL_SIZE));
  std::vector<Resource> resources = read_resources(Bytes(b.begin() + raw, b.begin() + raw + used), rva);
  if (!face.icon.empty()) put_icon(resources, face.icon);
  if (!face.version.empty()) {
    std::erase_if(resources, [](const Resource& r) { return r.type == RESOURCE_VERSION; });
    resources.push_back(Resource{RESOURCE_VERSION, VERSION_ID, LANGUAGE_US_ENGLISH, 0, face.version});
  }
  if (face.admin) ask_for_administrator(resources);
  const Bytes tree = write_resources(std::move(resources), rva);
  // The archive follows the stub, so a signature inside the resources could be taken for one of
  // its records.
  if (holds_zip_signature(tree))
    throw std::runtime_error(
        "the icon or the version information holds a ZIP record signature and would confuse "
        "ZIP readers");

  // For example a 0x1234-byte tree with 0x200 file alignment takes 0x1400 bytes in the file.
  const uint64_t new_raw_size = align_up(tree.size(), pe.file_alignment);
  if (uint64_t{rva} + align_up(tree.size(), pe.section_alignment) > UINT32_MAX)
    throw std::runtime_error("the icon and the version information are too large for the stub");
  // Cut at the section's start, append the tree, then zero-fill up to the aligned raw size.
  b.resize(raw);
  b.insert(b.end(), tree.begin(), tree.end());
  b.resize(raw + new_raw_size, 0);
  set32(b, section + SECTION_VIRTUAL_SIZE, static_cast<uint32_t>(tree.size()));
  set32(b, section + SECTION_RAW_SIZE, static_cast<uint32_t>(new_raw_size));
  set32(b, directory + 4, static_cast<uint32_t>(tree.size()));
  const size_t initialized = pe.optional_header + OPTIONAL_SIZE_OF_INITIALIZED_DATA;
  // Adds the change in raw size; with unsigned arithmetic a shrinking section lowers the total as
  // well, e.g. 0x1000 to 0x1400 adds 0x400.
  set32(b, initialized, static_cast<uint32_t>(get32(b, initialized) + new_raw_size - raw_size));
  // As the section is last in memory, the image ends where it ends, rounded up to the section
  // alignment.
  set32(b, pe.optional_header + OPTIONAL_SIZE_OF_IMAGE,
        static_cast<uint32_t>(align_up(uint64_t{rva} + tree.size(), pe.section_alignment)));
  return stub;
}
