/*
 * Reads a whole .ico file and checks its header, its directory and each image's bounds and kind.
 * Each image is returned with the first 12 bytes of its directory entry, ready for an icon group.
 */
#include "icon_file.h"

#include <cstring>
#include <stdexcept>

#include "format/little_endian.h"
#include "whole_file.h"

namespace {

constexpr size_t ICON_DIR_SIZE = 6;
constexpr size_t ICON_ENTRY_SIZE = 16;
constexpr size_t ENTRY_SIZE_FIELD = 8;
constexpr size_t ENTRY_OFFSET_FIELD = 12;
constexpr uint16_t TYPE_ICON = 1, TYPE_CURSOR = 2;
// The resource ids of the images are 16-bit, and no icon has nearly as many.
constexpr uint16_t MAX_IMAGES = 256;
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t BITMAP_INFO_HEADER_SIZE = 40;

bool is_image(const uint8_t* data, size_t size) {
  if (size >= sizeof PNG_SIGNATURE && memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) return true;
  // A bitmap starts with a header-size field of 40 and must hold more than that header.
  return size > BITMAP_INFO_HEADER_SIZE && read_u32(data) == BITMAP_INFO_HEADER_SIZE;
}

}  // namespace

std::vector<IconImage> read_icon_file(const std::string& path) {
  const Bytes file = read_whole_file(path, "icon");
  auto refuse = [&path](const std::string& why) {
    return std::runtime_error("the icon " + path + " is not a Windows icon (.ico): " + why);
  };
  if (file.size() < ICON_DIR_SIZE) throw refuse("it is shorter than an icon's header");
  const uint16_t type = read_u16(file.data() + 2), count = read_u16(file.data() + 4);
  // A cursor is recognised before the general header check, so that it gets a message of its own.
  if (type == TYPE_CURSOR && read_u16(file.data()) == 0) throw refuse("it is a cursor");
  if (read_u16(file.data()) != 0 || type != TYPE_ICON) throw refuse("its header is not an icon's");
  if (count == 0) throw refuse("it holds no image");
  if (count > MAX_IMAGES) throw refuse("it lists " + std::to_string(count) + " images, more than 256");
  // For example, 3 images make a directory that ends at 6 + 16 × 3 = 54.
  const size_t directory_end = ICON_DIR_SIZE + ICON_ENTRY_SIZE * count;
  if (file.size() < directory_end) throw refuse("its directory runs past the file's end");
  std::vector<IconImage> images(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + ICON_DIR_SIZE + ICON_ENTRY_SIZE * i;
    const uint32_t size = read_u32(entry + ENTRY_SIZE_FIELD), offset = read_u32(entry + ENTRY_OFFSET_FIELD);
    const std::string which = "image " + std::to_string(i + 1);
    // An offset before directory_end would overlap the directory. The size is compared with the
    // room left after the offset, not offset + size, so that the 32-bit sum cannot overflow.
    if (size == 0 || offset < directory_end || offset > file.size() || size > file.size() - offset)
      throw refuse(which + " lies outside the file");
    if (!is_image(file.data() + offset, size)) throw refuse(which + " is neither a bitmap nor a PNG");
    // Only the first 12 bytes are kept, since the offset at byte 12 is the file's own and means
    // nothing in the group.
    memcpy(images[i].entry, entry, sizeof images[i].entry);
    images[i].data.assign(file.begin() + offset, file.begin() + offset + size);
  }
  return images;
}
