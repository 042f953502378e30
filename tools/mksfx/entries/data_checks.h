// An input archive's entry data held to its headers: a stored entry takes
// as many bytes as its size, and a compressed one decodes to exactly its
// size and CRC-32, whatever its data would go on to give. The stub stops at
// an entry's size; a reader that trusts its data would write more.
#pragma once

#include "archive/zip_archive.h"

// Throws std::runtime_error "ARCHIVE: entry NAME: WHY" for the first entry
// whose data does not match its headers. An encrypted entry's data cannot be
// read without its password: only a stored one's size is checked. Call once
// the methods are known to be stored, Deflate or LZMA.
void check_entry_data(const ZipArchive& archive);
