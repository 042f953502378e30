// Fields of an entry's extra field: finding one, and adding those mksfx
// makes. A header gives the extra field's length in 16 bits, and a length
// that wrapped would have a reader take the rest of the field, and what
// follows the header, for the entry's data: a whole local entry could hide
// there. So a field that does not fit is refused, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_input.h"
#include "archive/zip_entry.h"

// Where the first field `id` begins in `extra` (its head), or extra.size()
// when there is none before the run of fields ends or runs past its end.
size_t find_extra_field(const Bytes& extra, uint16_t id);

// Appends `field` to `extra`, the entry's `header` ("local" or "central")
// extra field. Throws std::runtime_error naming the entry and `where` it
// comes from (origin_of) when it does not fit, saying what the field was for
// (`purpose`, "its Unix mode").
void add_extra_field(Bytes& extra, const Bytes& field, const std::string& where, const ZipEntry& e, const char* header,
                     const std::string& purpose);
