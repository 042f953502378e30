#include "session/stub_header.h"

// The building tool finds this record by its marker, which must be the first
// occurrence of those bytes in the image, and fills the rest; the stub sets
// only its abilities. Readers reach it only through sfx_header(). The
// marker's bytes are taken one by one in a constant expression, so no second
// copy of them lands in the read-only data.
//
// The stub never writes the record, so in the Windows stub it goes with the
// read-only data: a data section of its own would cost a file-aligned block.
constexpr uint16_t ABILITIES = STUB_RUNS_COMMAND | STUB_ASKS_LICENSE | STUB_TEMP_FOLDER | STUB_HIDES_ARCHIVER_BUTTON |
                               STUB_DECODES_LZMA | STUB_UNPACKS_SOLID | (READS_ZIP64 ? STUB_READS_ZIP64 : 0);
#ifdef _WIN32
__attribute__((section(".rdata")))
#endif
SfxHeader stub_sfx_header = {{SFX_MARKER[0], SFX_MARKER[1], SFX_MARKER[2], SFX_MARKER[3], SFX_MARKER[4], SFX_MARKER[5],
                              SFX_MARKER[6], SFX_MARKER[7]},
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             ABILITIES,
                             {},
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             {},
                             {},
                             {}};

// The empty asm hides where the pointer points, so that even link-time
// optimisation, which sees every reader, cannot fold in the unfilled values.
const SfxHeader& sfx_header() {
  const SfxHeader* header = &stub_sfx_header;
  asm("" : "+r"(header));
  return *header;
}
