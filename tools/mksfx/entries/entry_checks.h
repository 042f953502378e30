// What the stub would refuse at run time, refused while the self-extractor is
// made: a name it will not write, and encryption or a method it cannot undo.
#pragma once

#include "archive/zip_archive.h"

// Throws std::runtime_error naming the first such entry and why, after the
// archive or, for an archive mksfx made, the entry's file on disk. Takes the
// entries as they will be laid out, with the Unicode path fields given them.
// For the console stub (`linux_stub`) a colon and the names of Windows'
// devices (CON, NUL, COM1 ...) are ordinary parts of names; for the Windows
// stub a colon names a drive or a stream, and a device name a device. LZMA
// entries pass where the stub decodes them, and their headers are checked.
void check_entries(const ZipArchive& archive, bool linux_stub, bool stub_decodes_lzma);
