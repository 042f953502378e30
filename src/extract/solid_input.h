// The inner archive of a solid image, read as the walk reads a file: the
// outer entry's LZMA stream is decoded on a thread of its own into a ring,
// and the walk takes the decoded bytes from there, forward only, counting
// its positions in the inner archive. The decoder waits while the ring is
// full; the walk waits while it is empty.
//
// The inner central directory comes last in the stream, so the walk cannot
// hold each local header against it before the entry is made: it keeps a
// running digest of what each local header gives that the central record
// repeats, and the directory's records make the same digest when the walk
// reaches them (extract/directory_check.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct RunContext;

// The walk's side of what both sides of the inner archive give: the count
// of records and a CRC-32 over their fields, in order.
struct SolidDigest {
  FilePosition records;
  uint32_t crc;
};

// The current entry, whose local header the walk has just read, is the
// solid entry: starts decoding its data and from here on the walk reads
// the inner archive. Ends the run where it cannot be decoded here (a
// dictionary over the limit, no memory, no thread).
void open_solid_input(RunContext& ctx);
// At the inner end record: every byte of the stream was taken, the decoder
// ended clean and the stream's CRC is the entry's; else the run ends with
// the damage. The walk goes on in the outer archive behind the entry.
void close_solid_input(RunContext& ctx);
// At the end of a run, however it ended: stops the decoder and lets go of
// everything; nothing when no solid input is open.
void end_solid_input(RunContext& ctx);

// Copies the next `count` bytes to `out`; false when the inner archive ends
// first. A decoder that failed, or a read of the image that failed, ends the
// run with its own report.
bool solid_read(RunContext& ctx, void* out, uint32_t count);
// Passes over the next `count` bytes; false when the inner archive ends
// first.
bool solid_skip(RunContext& ctx, FilePosition count);
// Up to `most` of the next bytes, in place: valid until the next call here.
// 0 once the inner archive has ended.
uint32_t solid_take_in_place(RunContext& ctx, uint8_t** bytes, uint32_t most);
// Where the next read reads, counted from the inner archive's start, and
// the inner archive's size, which the outer entry gives.
FilePosition solid_position(const RunContext& ctx);
FilePosition solid_size(const RunContext& ctx);
// The digests of the local headers met and of the central records met.
SolidDigest& solid_local_digest(RunContext& ctx);
SolidDigest& solid_central_digest(RunContext& ctx);
