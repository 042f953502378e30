// The current entry's bytes on their way from the archive to the output
// file. The source reads the compressed data IO_BLOCK bytes at a time into
// input.buffer, decrypts it there and goes on to the next disk of a spanned
// set. The sink writes a block (output.block bytes) at a time: it folds it
// into the running CRC, moves the meter, writes it and polls for an abort.
// Both end the run through the escape on a read or write error or an abort.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

struct RunContext;

constexpr uint32_t METER_STEP = 65536;

struct EntrySource : InflateSource {
  RunContext* ctx;
};
struct EntrySink : InflateSink {
  RunContext* ctx;
  // bytes_written when the sink was opened: every block that leaves the
  // output buffer counts there.
  uint32_t written_before;
};

// Ready to read input.compressed_remaining bytes from the archive's position.
void open_entry_source(RunContext& ctx, EntrySource& source);
// Ready to write to output.file, with an empty buffer and a fresh CRC.
void open_entry_sink(RunContext& ctx, EntrySink& sink);
// Copies the entry's bytes into `out`, with a terminator, when the sink has
// flushed none of them yet and they fit `capacity` bytes with it: a link's
// target, which is short. False otherwise.
bool copy_unflushed_bytes(const RunContext& ctx, const EntrySink& sink, char* out, uint32_t capacity);
// Writes what the buffer still holds.
void finish_entry_sink(RunContext& ctx);
// Passes the source's bytes to the sink unchanged, to the end of the data.
void copy_stored_data(EntrySource& source, EntrySink& sink);
// The meter's percentage of total_uncompressed written so far.
uint16_t meter_percentage(const RunContext& ctx);
