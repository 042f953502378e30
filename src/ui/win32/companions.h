// The main dialog's companion commands: Browse, Run Tovrin, Help, About.
#pragma once

#include <windows.h>

struct RunContext;

void browse_for_target(RunContext& ctx, HWND dialog);
// True when the archiver was started (the main dialog then ends).
bool run_archiver(RunContext& ctx);
UINT launch_command(const char* command, const char* parameters);
void show_help(RunContext& ctx);
void show_about(RunContext& ctx, HWND dialog);
