// A FileHandle is a descriptor stored one above its value, so that 0 stays
// "no file".
#pragma once

#include "platform/platform.h"

inline int descriptor_of(FileHandle file) { return static_cast<int>(file) - 1; }
inline FileHandle handle_of(int descriptor) { return descriptor < 0 ? NO_FILE : descriptor + 1; }
// A FolderHandle is stored the same way.
inline int folder_descriptor(FolderHandle folder) { return descriptor_of(static_cast<FileHandle>(folder)); }
