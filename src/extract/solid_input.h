// The inner archive of a solid image, read as the walk reads a file: the
// outer entry's LZMA stream is decoded on a thread of its own into a ring,
// and the walk takes the decoded bytes from there, forward only, counting
// its positions in the inner archive. The decoder waits while the ring is
// full; the walk waits while it is empty.
//
// The inner central directory comes last in the stream, and a reader of
// the inner archive lists what it says; so no entry may be made before the
// walk has seen it. The stream is decoded twice: first the walk surveys the
// inner archive, passing over every entry's data and holding its central
// records, then it walks the archive again, each local header held against
// the record held for it before anything is made (extract/directory_check.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "session/reports.h"

struct RunContext;

// The current entry, whose local header the walk has just read, is the
// solid entry: starts decoding its data and from here on the walk reads
// the inner archive, surveying it. Ends the run where it cannot be decoded
// here (a dictionary over the limit, no memory, no thread).
void open_solid_input(RunContext& ctx);
// True while the walk surveys the inner archive: it makes nothing.
bool solid_surveying(const RunContext& ctx);
// In the survey: holds the central record whose signature, read at `at`,
// is in `record`, and reads the rest of it.
void hold_central_record(RunContext& ctx, uint8_t* record, FilePosition at);
// At the inner end record of the survey, which says the directory is the
// `size` bytes at `start`: the stream is checked whole, as by
// close_solid_input, and decoded again from its start, the walk held to
// the records held. A directory other than the one held ends the run.
void rewind_solid_input(RunContext& ctx, FilePosition start, FilePosition size);
// At the inner end record: every byte of the stream was taken, the decoder
// ended clean and the stream's CRC is the entry's; else the run ends with
// the damage. The walk goes on in the outer archive behind the entry.
void close_solid_input(RunContext& ctx);
// At the end of a run, however it ended: stops the decoder and lets go of
// everything; nothing when no solid input is open.
void end_solid_input(RunContext& ctx);

// A read that did not get its bytes: where the walk reads a solid image's
// inner archive, which then ends too soon, damage; else read error `code`
// (a read of the image that failed is reported where it fails).
[[noreturn]] void report_short_read(RunContext& ctx, ReadErrorCode code);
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
