// The stub's own SfxHeader (format/sfx_header.h), as the building tool
// filled it.
#pragma once

#include "format/sfx_header.h"

// Defined apart from every reader, so that no read is folded into the
// unfilled value.
const SfxHeader& sfx_header();
