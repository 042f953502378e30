// Entries of method 14, LZMA.
#pragma once

#include "extract/entry_stream.h"

struct RunContext;

// Decodes the current entry's data from `source` into `sink`; false when it
// is damaged. An entry whose dictionary is over the decoder's limit ends the
// run, saying so, and so does one there is no memory for.
bool decode_lzma_entry(RunContext& ctx, EntrySource& source, EntrySink& sink);
