// Drives on Linux: no drive letters, and no volume labels to read, so every
// disk request of a spanned set asks the user. (Apart from the rest of the
// seam, so that a test can put drives of its own in their place.)
#include "platform/platform.h"

// Linux has no drive letters.
bool drive_exists(char) { return false; }

// Linux reads no volume labels: every disk request asks the user.
bool volume_label(const char*, char*, uint32_t) { return false; }
