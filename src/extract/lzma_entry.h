// Entries of method 14, LZMA, and the set-up of an LZMA stream, which a
// solid image's decoder shares with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/lzma_decode.h"
#include "extract/entry_stream.h"
#include "resources/messages.h"

struct LzmaBlock;
struct RunContext;

// Decodes the current entry's data from `source` into `sink`; false when it
// is damaged. An entry whose dictionary is over the decoder's limit ends the
// run, saying so, and so does one there is no memory for.
bool decode_lzma_entry(RunContext& ctx, EntrySource& source, EntrySink& sink);

// Readies `stream`, whose size and end marker are set: reads its header from
// `source`, sizes its window, and places its decoder and window in `block`
// (hold_lzma_window). A dictionary over the decoder's limit ends the run,
// naming `name`, and so does a block there is no memory for. Null for any
// other damage to the header.
LzmaDecoder* open_lzma_stream(RunContext& ctx, const char* name, InflateSource& source, LzmaStream& stream,
                              LzmaBlock& block);
// The bytes of a stream's decoder and window together.
inline size_t lzma_block_bytes(const LzmaStream& stream) { return sizeof(LzmaDecoder) + stream.window_size; }
// Ends the run with `message`, formatted with the stream's `name` and two
// numbers.
[[noreturn]] void report_lzma_stream(RunContext& ctx,
                                     MessageForLeading<const char*, unsigned long, unsigned long> message,
                                     const char* name, uint32_t number, uint32_t other);
