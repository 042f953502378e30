/*
 * Turns a resource section's three-level tree (type, number, language) into a flat list of
 * Resource values, and a list back into a tree. Reader walks the tree recursively from the
 * section's start, checks every access against the section's bytes, and copies each leaf's data,
 * whose image address becomes a section offset by subtracting the section's rva. write_resources
 * sorts the list, counts each directory's entries in a first pass, then lays out the root, all
 * type directories, all number directories and the data entries, and appends each resource's data
 * after them on an 8-byte boundary.
 */
#include "face/pe_resources.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "format/little_endian.h"

namespace {

constexpr size_t DIRECTORY_SIZE = 16;
constexpr size_t DIRECTORY_NAMED_COUNT = 12, DIRECTORY_ID_COUNT = 14;
constexpr size_t ENTRY_SIZE = 8;
constexpr size_t DATA_ENTRY_SIZE = 16;
constexpr uint32_t SUBDIRECTORY = 0x80000000;
// The same high bit in an entry's name marks a string name in place of a number.
constexpr uint32_t NAMED = 0x80000000;
constexpr int LEVELS = 3;  // type, number, language
// Far more than any program holds; a tree whose directories share their
// entries would otherwise list the same data without end.
constexpr size_t MAX_RESOURCES = 0x10000;
// Where each resource's data begins.
constexpr size_t DATA_ALIGNMENT = 8;

struct Reader {
  const Bytes& section;
  uint32_t rva;
  std::vector<Resource>& found;

  // Points at `count` bytes at `offset` or throws; comparing against size minus offset keeps
  // offset plus count from overflowing.
  const uint8_t* at(size_t offset, size_t count) const {
    if (offset > section.size() || count > section.size() - offset)
      throw std::runtime_error("the stub's resources point past their section");
    return section.data() + offset;
  }

  // `path` is taken by value, so each entry's branch fills its own copy with the numbers met on
  // the way down.
  void directory(size_t offset, int level, Resource path) {
    const uint8_t* head = at(offset, DIRECTORY_SIZE);
    if (read_u16(head + DIRECTORY_NAMED_COUNT) != 0)
      throw std::runtime_error("the stub names a resource by a string, which mksfx does not rewrite");
    const uint16_t count = read_u16(head + DIRECTORY_ID_COUNT);
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* entry = at(offset + DIRECTORY_SIZE + ENTRY_SIZE * i, ENTRY_SIZE);
      const uint32_t name = read_u32(entry), target = read_u32(entry + 4);
      if (name & NAMED) throw std::runtime_error("the stub names a resource by a string, which mksfx does not rewrite");
      // Level 0 sets the type, level 1 the number and level 2 the language.
      uint16_t& field = level == 0 ? path.type : level == 1 ? path.id : path.language;
      field = static_cast<uint16_t>(name);
      // A fixed depth: a tree that loops back on itself ends here too.
      if ((level + 1 < LEVELS) != ((target & SUBDIRECTORY) != 0))
        throw std::runtime_error("the stub's resource tree is not three levels deep");
      if (level + 1 < LEVELS) {
        directory(target & ~SUBDIRECTORY, level + 1, path);
        continue;
      }
      const uint8_t* data_entry = at(target, DATA_ENTRY_SIZE);
      const uint32_t data_rva = read_u32(data_entry), size = read_u32(data_entry + 4);
      // The data entry gives an image address; subtracting the section's rva makes it a section
      // offset, and this check keeps that subtraction from wrapping.
      if (data_rva < rva) throw std::runtime_error("the stub's resources point outside their section");
      const uint8_t* data = at(data_rva - rva, size);
      path.code_page = read_u32(data_entry + 8);
      path.data.assign(data, data + size);
      if (found.size() == MAX_RESOURCES) throw std::runtime_error("the stub's resource tree is damaged");
      found.push_back(path);
    }
  }
};

// Only the count of numbered entries is written; the rest of the 16-byte header, the named count
// included, keeps the zeros the buffer was made with.
void put_directory(Bytes& out, size_t at, size_t count) {
  write_u16(out.data() + at + DIRECTORY_ID_COUNT, static_cast<uint32_t>(count));
}

// For a subdirectory `target` carries the high bit; for a leaf it is the offset of a data entry.
void put_entry(Bytes& out, size_t directory, size_t index, uint16_t id, uint32_t target) {
  uint8_t* entry = out.data() + directory + DIRECTORY_SIZE + ENTRY_SIZE * index;
  write_u32(entry, id);
  write_u32(entry + 4, target);
}

}  // namespace

std::vector<Resource> read_resources(const Bytes& section, uint32_t rva) {
  std::vector<Resource> found;
  Reader{section, rva, found}.directory(0, 0, Resource{});
  return found;
}

Bytes write_resources(std::vector<Resource> resources, uint32_t rva) {
  // Sorting groups equal types and numbers side by side, which the counting pass and the layout
  // below both rely on.
  auto key = [](const Resource& r) { return std::tie(r.type, r.id, r.language); };
  std::sort(resources.begin(), resources.end(), [&](const Resource& a, const Resource& b) { return key(a) < key(b); });
  // Each directory's size, in the order they are laid out: the root, the
  // types' directories, then the numbers'.
  std::vector<size_t> types, numbers;  // how many entries each directory below the root holds
  // For sorted (3,1), (3,2), (14,1) this gives types [2, 1] and numbers [1, 1, 1]: a new type
  // opens a type directory and a number directory, a new number under the same type only a number
  // directory.
  for (size_t i = 0; i < resources.size(); ++i) {
    const bool new_type = i == 0 || resources[i].type != resources[i - 1].type;
    if (new_type) types.push_back(0);
    if (new_type || resources[i].id != resources[i - 1].id) {
      ++types.back();
      numbers.push_back(0);
    }
    ++numbers.back();
  }
  // Continuing the example: root 16 + 8·2 = 32, types 24 + 16 = 40 less... in all 32 + 56 + 72 =
  // 160 bytes of directories, then 3 data entries of 16 bytes.
  size_t tree = DIRECTORY_SIZE + ENTRY_SIZE * types.size();
  for (size_t count : types) tree += DIRECTORY_SIZE + ENTRY_SIZE * count;
  for (size_t count : numbers) tree += DIRECTORY_SIZE + ENTRY_SIZE * count;
  const size_t data_entries = tree;
  Bytes out(data_entries + DATA_ENTRY_SIZE * resources.size(), 0);

  // Type directories start right after the root; number directories after the last type directory.
  size_t type_directory = DIRECTORY_SIZE + ENTRY_SIZE * types.size();
  size_t number_directory = type_directory;
  for (size_t count : types) number_directory += DIRECTORY_SIZE + ENTRY_SIZE * count;
  put_directory(out, 0, types.size());
  size_t leaf = 0, number = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    put_directory(out, type_directory, types[t]);
    put_entry(out, 0, t, resources[leaf].type, static_cast<uint32_t>(type_directory) | SUBDIRECTORY);
    for (size_t n = 0; n < types[t]; ++n, ++number) {
      put_directory(out, number_directory, numbers[number]);
      put_entry(out, type_directory, n, resources[leaf].id, static_cast<uint32_t>(number_directory) | SUBDIRECTORY);
      for (size_t l = 0; l < numbers[number]; ++l, ++leaf) {
        const Resource& r = resources[leaf];
        const size_t entry = data_entries + DATA_ENTRY_SIZE * leaf;
        put_entry(out, number_directory, l, r.language, static_cast<uint32_t>(entry));
        // Each resource's data starts at the buffer's length rounded up to 8; since the buffer
        // becomes the section from its start, its rva is the section's rva plus that offset.
        out.resize((out.size() + DATA_ALIGNMENT - 1) / DATA_ALIGNMENT * DATA_ALIGNMENT, 0);
        write_u32(out.data() + entry, static_cast<uint32_t>(rva + out.size()));
        write_u32(out.data() + entry + 4, static_cast<uint32_t>(r.data.size()));
        write_u32(out.data() + entry + 8, r.code_page);
        out.insert(out.end(), r.data.begin(), r.data.end());
      }
      // Number directories follow one another in the order they are filled, so each advances by
      // the size of the one just filled.
      number_directory += DIRECTORY_SIZE + ENTRY_SIZE * numbers[number];
    }
    type_directory += DIRECTORY_SIZE + ENTRY_SIZE * types[t];
  }
  return out;
}
