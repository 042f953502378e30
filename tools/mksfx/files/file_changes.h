// Whether a file changed while it was read. Its size alone misses a file
// rewritten in place; its times tell, the change time above all, which no
// one can set back.
#pragma once

#include <sys/stat.h>

// True when the open file `fd` now has another size, modification time or
// change time than `before`, taken from it when it was opened, or can no
// longer be asked.
bool changed_since(int fd, const struct stat& before);
