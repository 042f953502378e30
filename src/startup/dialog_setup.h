// What the main dialog, or the console in its place, starts from: the
// introduction and the folder first offered.
#pragma once

#include <cstddef>

struct RunContext;

// Message 22 with the program's file name, or "this self-extractor file"
// when the name is too long to read well there.
void format_intro_text(RunContext& ctx, char* buffer, size_t capacity);
// The configured folder as offered: none means the default (temporary)
// folder, and "." the folder that holds the program.
void offer_target_folder(RunContext& ctx);
