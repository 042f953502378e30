// The layout of the decoded resource store, shared by the stub and the
// generator that builds the stored streams.
#pragma once

#include <cstdint>

constexpr uint32_t MESSAGE_SLOTS = 52;
constexpr uint32_t MESSAGE_OFFSET_COUNT = MESSAGE_SLOTS + 1;  // the last is the main template
// The decoding buffer ends in two guard bytes, which a store that decodes
// too long overwrites.
constexpr uint32_t STORE_BUFFER_SIZE = 5619;
constexpr uint32_t STORE_DECODED_LIMIT = STORE_BUFFER_SIZE - 2;
constexpr uint8_t STORE_GUARD_FIRST = 0xDE;
constexpr uint8_t STORE_GUARD_SECOND = 0xAD;
// The main dialog runs from a copy of this many bytes from the template's start.
constexpr uint32_t MAIN_TEMPLATE_COPY_SIZE = 1024;
constexpr uint32_t PASSWORD_TEMPLATE_SIZE = 600;
