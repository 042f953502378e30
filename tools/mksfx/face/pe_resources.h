// A PE image's resources, read from and written as the tree of a resource
// section: types, under each the resources' numbers, under each their
// languages, and the data.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_input.h"

constexpr uint16_t RESOURCE_ICON = 3, RESOURCE_ICON_GROUP = 14, RESOURCE_VERSION = 16, RESOURCE_MANIFEST = 24;
constexpr uint16_t LANGUAGE_US_ENGLISH = 0x0409;

struct Resource {
  uint16_t type = 0, id = 0, language = 0;
  uint32_t code_page = 0;
  Bytes data;
};

// The resources of a section whose bytes are `section`, mapped at `rva`.
// Throws std::runtime_error where the tree is damaged or names a type or a
// resource by a string, which mksfx does not rewrite.
std::vector<Resource> read_resources(const Bytes& section, uint32_t rva);

// The tree holding `resources` for a section mapped at `rva`, its entries
// sorted by number as the loader searches them.
Bytes write_resources(std::vector<Resource> resources, uint32_t rva);
