// Unix modes as the stub will read them. The mode of an entry made on a Unix
// host is in the central directory only, which the stub reaches after the
// entries themselves; the builder copies it into an ASi Unix extra field of
// the local header, a field standard readers know. An entry from another
// host marked read-only in its MS-DOS attributes gets the mode unzip gives
// it, 0444, so that both stubs make it read-only.
#pragma once

#include <cstdint>

#include "archive/zip_archive.h"

// For every entry from a Unix host with a mode, or read-only from another,
// and no such field yet. Throws
// std::runtime_error naming an entry whose local extra field has no room for
// it.
void give_unix_modes(ZipArchive& archive);

// An entry whose ASi Unix field gives a mode already must have the one the
// central directory gives (below): else it is refused.

// The mode the stub will give the entry, as it reads it: from the local
// header's ASi Unix fields (the last whose CRC-32 holds; 0 where none
// does), else as give_unix_modes would give it; 0 for none.
uint32_t unix_mode_of(const ZipEntry& e);
