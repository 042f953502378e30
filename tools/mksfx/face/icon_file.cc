#include "face/icon_file.h"

#include <cstring>
#include <stdexcept>

#include "archive/zip_crc.h"
#include "files/whole_file.h"
#include "format/little_endian.h"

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
// A PNG begins with its header chunk: its length, its type, 13 bytes (the
// width, the height, the bit depth, the colour type, and three methods),
// then the CRC-32 of type and body, each number big-endian.
constexpr uint32_t PNG_HEADER_BODY = 13;
constexpr size_t PNG_HEADER_TYPE = 12, PNG_HEADER_WIDTH = 16, PNG_HEADER_HEIGHT = 20, PNG_HEADER_CRC = 29;
constexpr size_t PNG_HEADER_END = 33;
// Each side of an icon's image is 1 to 256 pixels; the directory entry
// gives it in a byte, 0 for 256.
constexpr uint32_t ICON_SIDE_MAX = 256;

uint32_t read_u32_big(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

uint32_t side_in_entry(uint8_t value) { return value == 0 ? ICON_SIDE_MAX : value; }

// Why the image of `size` bytes at `data`, which `entry` describes, is no
// icon image, or nothing when it is one: a bitmap (its header, then the
// colours and the mask at twice the height) or a PNG whose header chunk is
// whole and of the entry's size.
std::string image_fault(const uint8_t* entry, const uint8_t* data, size_t size) {
  const bool png = size >= sizeof PNG_SIGNATURE && memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
  if (!png) {
    if (size > BITMAP_INFO_HEADER_SIZE && read_u32(data) == BITMAP_INFO_HEADER_SIZE) return {};
    return "is neither a bitmap nor a PNG";
  }
  if (size < PNG_HEADER_END || read_u32_big(data + sizeof PNG_SIGNATURE) != PNG_HEADER_BODY ||
      memcmp(data + PNG_HEADER_TYPE, "IHDR", 4) != 0)
    return "is a PNG without its header";
  if (zip_crc32(0, data + PNG_HEADER_TYPE, 4 + PNG_HEADER_BODY) != read_u32_big(data + PNG_HEADER_CRC))
    return "is a PNG whose header is damaged";
  const uint32_t width = read_u32_big(data + PNG_HEADER_WIDTH), height = read_u32_big(data + PNG_HEADER_HEIGHT);
  if (width != side_in_entry(entry[0]) || height != side_in_entry(entry[1]))
    return "is a PNG of " + std::to_string(width) + "x" + std::to_string(height) + " pixels, but the directory says " +
           std::to_string(side_in_entry(entry[0])) + "x" + std::to_string(side_in_entry(entry[1]));
  return {};
}

}  // namespace

std::vector<IconImage> read_icon_file(const std::string& path) {
  const Bytes file = read_whole_file(path, "icon", ICON_FILE_MAX);
  auto refuse = [&path](const std::string& why) {
    return std::runtime_error("the icon " + path + " is not a Windows icon (.ico): " + why);
  };
  if (file.size() < ICON_DIR_SIZE) throw refuse("it is shorter than an icon's header");
  const uint16_t type = read_u16(file.data() + 2), count = read_u16(file.data() + 4);
  if (type == TYPE_CURSOR && read_u16(file.data()) == 0) throw refuse("it is a cursor");
  if (read_u16(file.data()) != 0 || type != TYPE_ICON) throw refuse("its header is not an icon's");
  if (count == 0) throw refuse("it holds no image");
  if (count > MAX_IMAGES) throw refuse("it lists " + std::to_string(count) + " images, more than 256");
  const size_t directory_end = ICON_DIR_SIZE + ICON_ENTRY_SIZE * count;
  if (file.size() < directory_end) throw refuse("its directory runs past the file's end");
  std::vector<IconImage> images(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + ICON_DIR_SIZE + ICON_ENTRY_SIZE * i;
    const uint32_t size = read_u32(entry + ENTRY_SIZE_FIELD), offset = read_u32(entry + ENTRY_OFFSET_FIELD);
    const std::string which = "image " + std::to_string(i + 1);
    if (size == 0 || offset < directory_end || offset > file.size() || size > file.size() - offset)
      throw refuse(which + " lies outside the file");
    const std::string fault = image_fault(entry, file.data() + offset, size);
    if (!fault.empty()) throw refuse(which + " " + fault);
    memcpy(images[i].entry, entry, sizeof images[i].entry);
    images[i].data.assign(file.begin() + offset, file.begin() + offset + size);
  }
  return images;
}
