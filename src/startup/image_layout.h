// Reading the image at start-up: its CRC check, the entry point check and
// the configuration block.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct RunContext;

// Returns only when the image is whole; otherwise the header-corrupt report.
// The checked range ends at `end`: behind the stub (`length` bytes, which
// hold the header record with its `marker`), or behind the whole archive.
void check_image_crc(RunContext& ctx, uint32_t length, FilePosition end, uint32_t expected, const uint8_t* marker);
// True when the executable header of the open own file carries
// entry_point_rva: the file found at start is the one read, never another
// found by its name since.
bool check_entry_point(RunContext& ctx);
// Fills the configuration's target_folder, start_message, title_text and
// info_text from the configuration block, and points run_command and license
// at the block's further strings.
void read_config(RunContext& ctx);
