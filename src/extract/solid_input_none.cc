// The Windows stub unpacks no solid image (UNPACKS_SOLID is false there):
// nothing calls these.
#include "extract/solid_input.h"

void open_solid_input(RunContext&) {}
void close_solid_input(RunContext&) {}
void end_solid_input(RunContext&) {}
bool solid_read(RunContext&, void*, uint32_t) { return false; }
bool solid_skip(RunContext&, FilePosition) { return false; }
uint32_t solid_take_in_place(RunContext&, uint8_t**, uint32_t) { return 0; }
FilePosition solid_position(const RunContext&) { return 0; }
FilePosition solid_size(const RunContext&) { return 0; }
SolidDigest& solid_local_digest(RunContext&) {
  static SolidDigest none;
  return none;
}
SolidDigest& solid_central_digest(RunContext& ctx) { return solid_local_digest(ctx); }
