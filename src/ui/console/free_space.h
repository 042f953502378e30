// Room for an unzip run, checked before anything is written: a run that
// fills the disk halfway leaves a partial file behind.
#pragma once

struct RunContext;

// True when the file system of the target folder (or of the deepest folder
// of its path that is there, where the rest will be made) has room for the
// bytes the central directory lists, or when that cannot be told. False,
// after saying what is needed and what is free, with RESULT_FAILED in
// result, when it has not.
bool target_has_room(RunContext& ctx);
