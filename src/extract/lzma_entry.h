// Entries of method 14, LZMA, which the console build decodes
// (lzma_entry.cc) and the Windows stub, which has no room for a second
// decoder, does not (no_lzma_entry.cc): each build links one of the two.
#pragma once

#include "extract/entry_stream.h"

struct RunContext;

// Whether this build decodes LZMA entries.
bool decodes_lzma();

// Decodes the current entry's data from `source` into `sink`; false when it
// is damaged. An entry whose dictionary is over the decoder's limit ends the
// run, saying so, and so does one there is no memory for.
bool decode_lzma_entry(RunContext& ctx, EntrySource& source, EntrySink& sink);
