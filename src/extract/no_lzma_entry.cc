#include "extract/lzma_entry.h"

// The method check refuses LZMA entries before their data is reached.
bool decodes_lzma() { return false; }

bool decode_lzma_entry(RunContext&, EntrySource&, EntrySink&) { return false; }
