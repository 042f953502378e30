// The command a Linux self-extractor runs after unpacking, held against the
// archive it carries: a program named by a path inside the target folder
// (./install.sh, bin/setup) must be one of its files, executable, or every
// run would unpack everything and end with the shell's "not found" (127)
// or "Permission denied" (126).
#pragma once

#include <string>

#include "archive/zip_archive.h"

// Reads the command's first word only where it is plain: a word with
// quotes, expansions or other shell syntax is left to the shell, and so are
// a program found on PATH (no slash) and an absolute path. Throws
// UsageError when that file is missing (naming the folder operand that,
// given with a trailing slash, would put it at the top), is a folder, or
// has no execute permission in its Unix mode.
void check_run_command(const ZipArchive& archive, const std::string& command);
