// Folders a run makes below the target are made private (0700 on Linux),
// so that nothing put in one is reached by others through it while the run
// writes, and get their modes and times once their contents are written: a
// time set earlier would move with every file put in, and a mode without
// write permission would shut the folder to them. A folder made for a
// folder entry gets the entry's mode and time; one made only because an
// entry lies in it gets the mode a new folder has (0777 less the umask). A
// folder that was there before keeps its own. Each is reached again from
// the target at the end, never through a link, and set through its
// descriptor.
#pragma once

struct RunContext;
struct RunFolders;

// Notes the folder at `path` (the whole path, the folders below the target
// beginning at entry.start), just made for the current entry: with the
// entry's mode and time when it is the folder of a folder entry. A note that
// finds no memory is dropped, and its folder stays private.
void remember_created_folder(RunContext& ctx, const char* path, bool entry_folder);
// Gives the noted folders their modes and times, the last made first (a
// folder below another is reached before the one above it loses its search
// permission), and forgets them.
void finish_created_folders(RunContext& ctx);
