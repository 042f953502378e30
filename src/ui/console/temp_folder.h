// A self-extractor made to unpack into a temporary folder: the folder is made
// private, the session runs in a child process, and the parent removes the
// folder whatever ends the child: the command's end, an error, Ctrl-C or a
// signal sent to the program.
#pragma once

struct RunContext;

// Makes the folder and the child, and returns in the child, whose target the
// folder is. The parent never returns: it waits for the child, removes the
// folder (or, with --keep-temp or --noexec, says where it is, unless it is
// empty) and ends as the child did. For a command, a $TMPDIR that another
// user could change is refused first.
void unpack_in_temp_folder(RunContext& ctx);
