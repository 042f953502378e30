/*
 * Reads the central directory in order through a DirectoryCursor that keeps its own file position
 * (next), the directory bytes not yet read (left) and a window on its buffer (at, count).
 * directory_open must come first. Takes copy across refills, and skips move within the buffer or
 * else advance the file position without reading.
 */
#include "extract/directory_reader.h"

#include <cstring>

#include "format/little_endian.h"
#include "format/zip_records.h"

namespace {

// Called only once the buffer is used up; a short read counts as failure, as does an empty
// directory.
bool refill(DirectoryCursor& cursor) {
  const uint32_t wanted = cursor.left < DIRECTORY_BLOCK ? static_cast<uint32_t>(cursor.left) : DIRECTORY_BLOCK;
  if (wanted == 0 || file_read_at(cursor.file, cursor.buffer, wanted, cursor.next) != static_cast<int32_t>(wanted))
    return false;
  cursor.next += wanted;
  cursor.left -= wanted;
  cursor.at = 0;
  cursor.count = wanted;
  return true;
}

}  // namespace

void directory_open(DirectoryCursor& cursor, FileHandle file, FilePosition start, FilePosition size) {
  cursor.file = file;
  cursor.next = start;
  cursor.left = size;
  cursor.at = cursor.count = 0;
}

bool directory_take(DirectoryCursor& cursor, void* out, uint32_t count) {
  uint8_t* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    if (cursor.at == cursor.count && !refill(cursor)) return false;
    const uint32_t part = cursor.count - cursor.at < count ? cursor.count - cursor.at : count;
    memcpy(to, cursor.buffer + cursor.at, part);
    to += part;
    cursor.at += part;
    count -= part;
  }
  return true;
}

bool directory_skip(DirectoryCursor& cursor, FilePosition count) {
  const uint32_t buffered = cursor.count - cursor.at;
  if (count <= buffered) {
    cursor.at += static_cast<uint32_t>(count);
    return true;
  }
  // Example: with 10 bytes buffered, a skip of 25 drops the buffer and moves next on by 15.
  count -= buffered;
  cursor.at = cursor.count = 0;
  if (count > cursor.left) return false;
  cursor.next += count;
  cursor.left -= count;
  return true;
}

bool directory_at_end(const DirectoryCursor& cursor) { return cursor.at == cursor.count && cursor.left == 0; }

bool directory_take_field_head(DirectoryCursor& cursor, uint32_t& length, uint16_t& id, uint32_t& size) {
  uint8_t head[EXTRA_FIELD_HEAD];
  if (!directory_take(cursor, head, EXTRA_FIELD_HEAD)) return false;
  length -= EXTRA_FIELD_HEAD;
  id = read_u16(head + EXTRA_FIELD_ID);
  size = read_u16(head + EXTRA_FIELD_SIZE);
  // Example: with 10 bytes left after the head, a claimed size of 20 becomes 10 and length becomes
  // 0.
  if (size > length) size = length;
  length -= size;
  return true;
}
