// The current entry's bytes on their way from the archive to the output
// file. The source reads the compressed data IO_BLOCK bytes at a time into
// input.buffer, decrypts it there and goes on to the next disk of a spanned
// set. The sink writes a block (output.block bytes) at a time: it folds it
// into the running CRC, moves the meter, writes it and polls for an abort.
// Both end the run through the escape on a read or write error or an abort.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/inflate.h"
#include "session/run_context.h"

constexpr uint32_t METER_STEP = 65536;

struct EntrySource : InflateSource {
  RunContext* ctx;
};
struct EntrySink : InflateSink {
  RunContext* ctx;
  // bytes_written when the sink was opened: every block that leaves the
  // output buffer counts there.
  FilePosition written_before;
};

// Ready to read input.compressed_remaining bytes from the archive's position.
void open_entry_source(RunContext& ctx, EntrySource& source);
// Ready to write to output.file, with an empty buffer and a fresh CRC, for
// exactly entry.size bytes.
void open_entry_sink(RunContext& ctx, EntrySink& sink);
// Copies the entry's bytes into `out`, with a terminator, when the sink has
// flushed none of them yet and they fit `capacity` bytes with it: a link's
// target, which is short. False otherwise.
bool copy_unflushed_bytes(const RunContext& ctx, const EntrySink& sink, char* out, uint32_t capacity);
// Writes what the buffer still holds.
void finish_entry_sink(RunContext& ctx);
// Passes the source's bytes to the sink unchanged, to the end of the data.
void copy_stored_data(EntrySource& source, EntrySink& sink);
// The meter's percentage of total_uncompressed written so far, and of
// `written` bytes of it.
uint16_t meter_percentage(const RunContext& ctx);
uint16_t percentage_written(FilePosition written);

// What a sink does with the decoded bytes, the console's workers too
// (extract/entry_workers.h).
// Counts `count` more bytes of the entry's data. Data past the size its
// header gives is damage: the run ends there, before it is written, rather
// than write whatever a stream or a stored entry's length holds.
void count_decoded(RunContext& ctx, uint32_t count);
// At the data's end: an entry whose data gave less than its size is damage.
void check_decoded_size(RunContext& ctx);
// Folds a block into the CRC and writes it to output.file (a test has
// none); a write that fails ends the run.
void write_block(RunContext& ctx, const uint8_t* bytes, uint32_t count);
// Gives flush(bytes, count) the decoded bytes in whole blocks of
// output.block, straight from where the decoder has them when it can; the
// rest waits in output.buffer for more.
template <typename Flush>
void take_in_blocks(OutputState& output, const uint8_t* bytes, uint32_t count, Flush flush) {
  const uint32_t block = output.block;
  while (count > 0) {
    if (output.count == 0 && count >= block) {
      flush(bytes, block);
      bytes += block;
      count -= block;
      continue;
    }
    uint32_t piece = block - output.count;
    if (piece > count) piece = count;
    memcpy(output.buffer + output.count, bytes, piece);
    output.count += piece;
    bytes += piece;
    count -= piece;
    if (output.count == block) {
      flush(output.buffer, block);
      output.count = 0;
    }
  }
}
