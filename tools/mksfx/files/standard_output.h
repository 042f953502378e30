// The self-extractor written to standard output (-o -). It is made whole in
// a temporary file without a name first, and copied out only then, so that
// a failure while it is made writes nothing that looks like one.
#pragma once

#include "files/output_file.h"

// Takes the temporary in $TMPDIR, else /tmp. Throws std::runtime_error.
void open_standard_output(OutputFile& out);
// Copies the whole of what was written to standard output. Throws
// std::runtime_error "cannot write standard output: reason" on any failure,
// a write that takes nothing among them.
void send_to_standard_output(OutputFile& out);
