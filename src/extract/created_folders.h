// Folders a run made for folder entries get their modes and times once their
// contents are written: a time set earlier would move with every file put
// in, and a mode without write permission would shut the folder to them. A
// folder that was there before keeps its own. Each is reached again from the
// target at the end, never through a link, and set through its descriptor.
#pragma once

struct RunContext;
struct RunFolders;

// Notes the folder at `path` (the whole path, the folders below the target
// beginning at entry.start), just made for the current entry, with the
// entry's mode and time. A note that finds no memory is dropped: only these
// attributes depend on it.
void remember_created_folder(RunContext& ctx, const char* path);
// Gives the noted folders their modes and times, and forgets them.
void finish_created_folders(RunContext& ctx);
// Forgets the noted folders (a run that did not end well).
void forget_created_folders(RunFolders& folders);
