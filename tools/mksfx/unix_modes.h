// Unix modes as the stub will read them. The mode of an entry made on a Unix
// host is in the central directory only, which the stub reaches after the
// entries themselves; the builder copies it into an ASi Unix extra field of
// the local header, a field standard readers know.
#pragma once

#include "zip_archive.h"

// For every entry from a Unix host with a mode and no such field yet. Throws
// std::runtime_error naming an entry whose local extra field has no room for
// it.
void give_unix_modes(ZipArchive& archive);
