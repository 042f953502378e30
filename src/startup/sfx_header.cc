#include "startup/image_layout.h"

// The building tool finds this record by its marker, which must be the first
// occurrence of those bytes in the image, and fills the rest. Readers reach it
// only through sfx_header() from other files, so none folds in these
// unfilled values. (The stub never names SFX_MARKER itself, which would put a
// second copy of the bytes into its read-only data.)
//
// The stub never writes the record, so in the Windows stub it goes with the
// read-only data: a data section of its own would cost a file-aligned block.
#ifdef _WIN32
__attribute__((section(".rdata")))
#endif
SfxHeader stub_sfx_header = {{0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02}, 0, 0, 0, 0, 0, 0, {}, 0, {}, {}, {}};

const SfxHeader& sfx_header() { return stub_sfx_header; }
