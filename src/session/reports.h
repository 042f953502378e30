// The reports that lead into the escape, and the question asked on the way
// whether to go on after a disk prompt.
#pragma once

#include <cstdint>

#include "resources/messages.h"
#include "session/run_context.h"

struct RunContext;

// Which read came up short; shown behind the read-error message.
enum ReadErrorCode {
  READ_ERROR_ENTRY_NAME = 1,
  READ_ERROR_COMPRESSED_DATA = 2,
  READ_ERROR_LOCAL_HEADER_NEXT_DISK = 3,
  READ_ERROR_LOCAL_HEADER = 4,
  READ_ERROR_CENTRAL_HEADER = 6,
  READ_ERROR_END_RECORD = 7,
  READ_ERROR_SIGNATURE_NEXT_DISK = 8,
  READ_ERROR_SIGNATURE = 9,
  READ_ERROR_ENCRYPTION_HEADER = 14,
};

// Shows `text` with the error icon, unless keep_report keeps it, then
// escapes with ESCAPE_ABORT.
[[noreturn]] void fatal_report(RunContext& ctx, const char* text);
// True when `text` is kept in workers.report_record instead, for the main
// thread to show in archive order: on a worker, and on the main thread
// while workers run (extract/entry_workers.h defines it; the Windows stub
// keeps none).
bool keep_report(RunContext& ctx, const char* text);
[[noreturn]] void report_header_corrupt(RunContext& ctx);
[[noreturn]] void silent_abort(RunContext& ctx);
// Names the file that was read, archive_path: in a spanned set the segment.
[[noreturn]] void report_read_error(RunContext& ctx, ReadErrorCode code);
// The two below with the message's number: called through them alone, which
// check the message. (A number passed in a class, by value, would cost the
// Windows stub 60 bytes of moves.)
[[noreturn]] void report_number_with_path(RunContext& ctx, int number, const char* path);
[[noreturn]] void report_number_file_failure(RunContext& ctx, int number, const char* path);
// Shows `message` with `path` in it, then escapes as fatal_report does.
[[noreturn]] [[gnu::always_inline]] inline void report_with_path(RunContext& ctx, MessageFor<const char*> message,
                                                                 const char* path) {
  report_number_with_path(ctx, message.number, path);
}
// The same for a file or folder the system would not create or write, with
// the system's reason where there is one.
[[noreturn]] [[gnu::always_inline]] inline void report_file_failure(RunContext& ctx, MessageFor<const char*> message,
                                                                    const char* path) {
  report_number_file_failure(ctx, message.number, path);
}
// True for OK.
bool ask_ok_cancel(RunContext& ctx, const char* text);
