// The resume point of fatal errors. A fatal report shows its message box and
// unwinds straight to the resume point in force, which is either the start-up
// one or the extraction run's.
//
// Built on setjmp/longjmp: the stub carries no exception support, and this is
// the mechanism the resume-point model describes. The rule that keeps it sound:
// no frame between a resume point and an escape holds an object with a
// non-trivial destructor. Whatever an escape must release lives in RunContext
// and is released by the code at the resume point.
#pragma once

#include <csetjmp>

#include "session/run_context.h"

// The kinds of escape, the values set_resume_point yields: never 0. What
// each means for the program's exit code is session/process_result.h's.
constexpr int ESCAPE_CANCEL = 1;  // cancel at an overwrite question
constexpr int ESCAPE_ABORT = 2;   // a fatal report, or the user's abort

struct EscapePoint {
  jmp_buf jump;
};

// Makes `point` (a local of the calling function, which must stay active) the
// resume point in force. Yields 0 when just set and the escape value when an
// escape arrives. A macro because setjmp must be called by the frame it
// returns to.
#define set_resume_point(ctx, point) ((ctx).escape = &(point), setjmp((point).jump))

[[noreturn]] void raise_escape(RunContext& ctx, int value);
