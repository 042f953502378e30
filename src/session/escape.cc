/*
 * Unwinds to the resume point that set_resume_point last put in ctx.
 */
#include "session/escape.h"

void raise_escape(RunContext& ctx, int value) { longjmp(ctx.escape->jump, value); }
