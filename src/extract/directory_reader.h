// The central directory read front to back through a cursor of its own
// (DirectoryCursor), a block at a time and at its own positions: it moves
// neither the archive file nor what the walk reads ahead of it, so the walk
// can read each entry while the cursor reads that entry's central record.
#pragma once

#include <cstdint>

#include "session/run_context.h"

// Ready to read the `size` bytes of the directory at `start` in `file`,
// through the cursor's buffer.
void directory_open(DirectoryCursor& cursor, FileHandle file, FilePosition start, FilePosition size);
// Copies the directory's next `count` bytes to `out`; false when the
// directory ends first or a read fails.
bool directory_take(DirectoryCursor& cursor, void* out, uint32_t count);
// Passes over the next `count` bytes; false when the directory ends first.
bool directory_skip(DirectoryCursor& cursor, FilePosition count);
// True once every byte of the directory has been taken or passed over.
bool directory_at_end(const DirectoryCursor& cursor);
// Of a record's extra fields, `length` bytes still to come: takes the next
// field's head, giving its id and the size of its body (cut to what is
// left), and takes both off `length`. False when the directory ends first.
bool directory_take_field_head(DirectoryCursor& cursor, uint32_t& length, uint16_t& id, uint32_t& size);
