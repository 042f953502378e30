// The ZIP64 extra field: read from an input archive's headers, and made for
// the laid-out archive's where a value does not fit its header field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_input.h"

// Reads from the ZIP64 field of `extra`, in the field's order, the `count`
// 8-byte values that `values` point to, then the 4-byte start disk where
// `disk` is given. False when there is no such field or it is too short.
bool read_zip64_field(const Bytes& extra, uint64_t* const* values, size_t count, uint32_t* disk);

// Takes any ZIP64 field out of `extra`: the archive is laid out anew, and
// its headers get one only where their own values need it.
void drop_zip64_field(Bytes& extra);

// A whole ZIP64 field, head and body, holding `values` in order.
Bytes make_zip64_field(const uint64_t* values, size_t count);
