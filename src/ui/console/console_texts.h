// The console front-end's own texts, which the Windows stub never shows:
// its usage, questions, refusals and reports. The texts both stubs show are
// the catalogue's (resources/messages.txt); formats that only join texts
// stay where they join them, and the platform's console code (the prompts'
// end of input, the interrupt) keeps the few it says itself.
#pragma once

// --help: the program's name is %1$s, the most threads %2$ld.
inline constexpr char USAGE_FORMAT[] = R"(usage: %1$s [-d DIR | -l | -t] [options] [-- ARGUMENTS...]

Unzips the archive this program carries. Without options it asks for the
folder, as the configuration says, and whether to overwrite each file that
is already there.

examples:
  unzip into out/ at once:        %1$s -d out
  list what it holds:             %1$s -l
  only unzip, run no command:     %1$s --noexec -d out

  -d, --target DIR      unzip into DIR (relative to the current directory) at
                        once, without asking for a folder; like /AUTO DIR
  -l, --list            list the files, their sizes and times; write nothing
  -t, --test, --check   decode every file and check its CRC; write nothing
  -o, --overwrite       overwrite files that are there without asking
  -n, --skip-existing   never overwrite: files that are there are kept and
                        counted
  -q, --quiet           say nothing unless something fails
  -v, --verbose         a line for each file (else a terminal shows one line
                        of progress, and a log or pipe the first and last)
  --noprogress          no progress line and no line for each file
  -j, --jobs N          decode files on N threads, 1 to %2$ld; by default one
                        for each processor. Encrypted archives, spanned sets,
                        --list and --test use one, and symbolic links are
                        made in turn
  --accept              accept the licence without being shown it
  --noexec              only unzip: run no command afterwards
  --keep, --keep-temp   keep the temporary folder, and say where it is
  --nodiskspace         unzip without first checking that the files fit
  --nox11               accepted; there is no window to open
  -info, --info         the information text given when the program was made
  -- ARGUMENTS          what follows goes to the command run after unzipping,
                        each word as one word
  -h, --help            this text
  --version             the version

The Windows program's switches are taken too:
  /AUTO [FOLDER]        unzip at once into FOLDER or the configured folder
  /NOAUTO               ask, even when the program was made to unzip at once

Exit codes:
  0  done, or nothing to do
  1  declined: "no" to the licence or the start-up question, or cancel at an
     overwrite question
  2  an error or an abort, Ctrl-C at a question, or a question left
     unanswered at the end of input
  After a command has run, the command's own exit code.
)";

// After --help, what the configuration adds.
inline constexpr char HELP_LICENSE_TEXT[] = "\nThis program asks to accept a licence before it unzips.\n";
// unpack_in_temp_folder takes $TMPDIR only when it is set and not empty, and otherwise uses /tmp,
// just as this text says; the folder outlives the command only with --keep-temp or --noexec, and
// then only when it holds files.
inline constexpr char HELP_TEMP_FOLDER_TEXT[] =
    "\nIt unzips into a new temporary folder under $TMPDIR (else /tmp), removed after\nthe command.\n";
// The three variables' names, then the command.
inline constexpr char HELP_COMMAND_FORMAT[] =
    "\nAfter unzipping it runs, through /bin/sh in the folder it unzipped into,\n"
    "with %s set to that folder's path, %s to the folder it was\n"
    "started in and %s to the folder that holds this program:\n  ";
// Holds no conversion, so it prints exactly as written; it comes after HELP_COMMAND_FORMAT, whose
// text ends just before the command.
inline constexpr char HELP_ARGUMENTS_TEXT[] =
    "\nThe words after -- are the shell's positional parameters. A command that\n"
    "names none of them ($@, $*, $#, $1...) gets them after its last word, as\n"
    "\"$@\": ./install.sh with -- --prefix 'my dir' runs ./install.sh --prefix\n"
    "'my dir'; ./a.sh \"$@\"; ./b.sh \"$1\" puts them where it names them.\n";
inline constexpr char VERSION_FORMAT[] = "Tovrin Self-Extractor %s\n";

// A usage error: the program, the problem and the word it lies in; then the
// usage line.
inline constexpr char USAGE_ERROR_FORMAT[] = "%s: %s %s\n";
// Both %s take the program's name, once for the usage and once for the pointer to --help.
inline constexpr char USAGE_LINE_FORMAT[] = "usage: %s [-d DIR | -l | -t] [options] [-- ARGUMENTS...]; see %s --help\n";
// Ends in a colon because USAGE_ERROR_FORMAT puts the offending folder after it as the third %s.
inline constexpr char FOLDER_TOO_LONG_PROBLEM[] = "the folder is too long:";
// Formatted first with the most threads, then used as the problem: with 8 as the most and "0"
// given, the line reads "--jobs takes a count from 1 to 8, not 0".
inline constexpr char JOBS_PROBLEM_FORMAT[] = "--jobs takes a count from 1 to %ld, not";
// One of the four pairs below follows it as the word, for example "prog: choose one of --quiet and
// --verbose".
inline constexpr char CHOOSE_ONE_PROBLEM[] = "choose one of";
inline constexpr char LIST_AND_TEST[] = "--list and --test";
inline constexpr char OVERWRITE_AND_SKIP[] = "--overwrite and --skip-existing";
inline constexpr char QUIET_AND_VERBOSE[] = "--quiet and --verbose";
// --target says where to write, so it conflicts with the two modes that write nothing.
inline constexpr char TARGET_AND_NO_WRITING[] = "--target and --list or --test, which write nothing";
// Like the other problems that end in a colon, the word it lies in follows after a space.
inline constexpr char NO_VALUE_PROBLEM[] = "takes no value:";
inline constexpr char UNKNOWN_OPTION_PROBLEM[] = "unknown option";
inline constexpr char UNEXPECTED_OPERAND_PROBLEM[] = "unexpected operand (to unzip into it, give -d before it):";
// A whole line with its own program %s and newline, so it does not go through USAGE_ERROR_FORMAT.
inline constexpr char WORDS_WITHOUT_COMMAND_FORMAT[] =
    "%s: this program runs no command after unzipping: the words after -- have nowhere to go\n";

// A failure of the system's: the program, what failed, where, and the
// system's reason.
inline constexpr char SYSTEM_FAILURE_FORMAT[] = "%s: %s %s: %s\n";
inline constexpr char OWN_FILE_NOT_FOUND_FORMAT[] = "%s: cannot find its own file: %s\n";
// The texts from here to CANNOT_START fill the second %s of SYSTEM_FAILURE_FORMAT; the path comes
// third and strerror's reason fourth.
inline constexpr char CANNOT_ENTER_FOLDER[] = "cannot enter the folder";
inline constexpr char CANNOT_HAND_OVER_FOLDER[] = "cannot hand the command the folder";
inline constexpr char CANNOT_START[] = "cannot start";

// The questions and what is said around them.
inline constexpr char FOLDER_QUESTION_FORMAT[] = "Unzip into folder [%s]: ";
// A whole line with no conversion, printed before the folder question is asked again.
inline constexpr char FOLDER_CONTROL_CHARACTERS_TEXT[] =
    "The folder name holds control characters (arrow keys?); type it again.\n";
inline constexpr char FOLDER_NO_SUCH_USER_FORMAT[] = "Cannot take %s: no such user, or the folder name is too long.\n";
inline constexpr char FOLDER_LONGER_THAN_FORMAT[] = "The folder name is longer than %u characters.\n";
// The questions end without a newline, so the answer is typed on the same line.
inline constexpr char LICENSE_QUESTION[] = "Accept? [y/n] ";
inline constexpr char NOTHING_UNPACKED_TEXT[] = "Nothing was unpacked.\n";
inline constexpr char PASSWORD_QUESTION[] = "This self-extracting Zip file is password protected.\nPassword: ";

// The run.
inline constexpr char INTRO_FORMAT[] = "Unzipping into %s\n";
// The count, "s" or nothing, the folder.
inline constexpr char INTRO_COUNTED_FORMAT[] = "Unzipping %s file%s into %s\n";
// Has no newline, so the line is finished after the test.
inline constexpr char TESTING_FORMAT[] = "Testing %s";
inline constexpr char FILES_KEPT_FORMAT[] = "%u existing file(s) kept\n";
// The columns match LISTING_LINE_FORMAT: 9 for the length, 2 spaces, a 10-character date, a space,
// a 5-character time and 3 spaces, which makes 30 characters before each name.
inline constexpr char LISTING_HEAD_TEXT[] = "   Length      Date    Time    Name\n---------  ---------- -----   ----\n";
// Ends with three spaces and no newline; the entry's name is written after it.
inline constexpr char LISTING_LINE_FORMAT[] = "%9llu  %04u-%02u-%02u %02u:%02u   ";
// The dashes sit under the head's Length and Name columns; the total bytes take the same 9 places
// as each length.
inline constexpr char LISTING_FOOT_FORMAT[] =
    "---------                     -------\n%9llu                     %lu file(s)\n";
inline constexpr char TEST_VERDICT_FORMAT[] = "No errors detected in %lu file(s)\n";
inline constexpr char NO_INFO_TEXT[] = "This self-extractor was made without an information text.";
// The program, the folder, what is needed and what is free.
inline constexpr char NOT_ENOUGH_SPACE_FORMAT[] =
    "%s: not enough space in %s: %s needed, %s free (--nodiskspace skips this check)\n";

// Refusing to run the command where another user could change what it
// runs: the program, the folder, the place and why, and what to do instead.
inline constexpr char REFUSED_FOLDER_FORMAT[] =
    "will not run the command in %s: %s %s, so another user could change what it runs; %s";
// The third part of REFUSED_FOLDER_FORMAT: what to do instead, given after the semicolon.
inline constexpr char INSTEAD_TEMPORARY_FOLDER[] =
    "leave out -d to unpack into a private temporary folder, or give -d a folder only you can write";
inline constexpr char INSTEAD_OWN_FOLDER[] = "give -d a folder only you can write (or --noexec to only unpack)";
// Names TMPDIR, the variable unpack_in_temp_folder reads for the root of its temporary folder.
inline constexpr char INSTEAD_OWN_TMPDIR[] =
    "set TMPDIR to a folder only you can write, or give -d a folder only you can write";
// Fills the place in REFUSED_FOLDER_FORMAT, for example "a temporary folder in /tmp".
inline constexpr char TEMP_ROOT_PLACE_FORMAT[] = "a temporary folder in %s";
// The place and one of the reasons below fill "%s %s", for example "in out: a folder above it is
// owned by another user, so ...".
inline constexpr char FOLDER_ABOVE_PLACE[] = "a folder above it";
inline constexpr char OWNED_BY_OTHER_USER[] = "is owned by another user";
// With the sticky bit, other users can add entries but cannot remove or rename another user's, so
// this reason is kept apart from the next one.
inline constexpr char WRITABLE_WITHOUT_STICKY_BIT[] = "can be written by other users (no sticky bit)";
inline constexpr char WRITABLE_BY_OTHER_USERS[] = "can be written by other users";
inline constexpr char LINK_OF_OTHER_USER[] = "is a link owned by another user";
inline constexpr char NO_LONGER_THERE[] = "is no longer there";
inline constexpr char CANNOT_BE_LOOKED_AT[] = "cannot be looked at";
inline constexpr char HARD_LINK_IN_OPEN_FOLDER[] =
    "has another name (a hard link) and lies in a folder other users can write";
// The path, and why.
inline constexpr char FOLDER_THERE_BEFORE_FORMAT[] =
    "will not run the command: %s was there before the run and %s, so another user could change what it "
    "runs; remove it, or give -d another folder (or --noexec to only unpack)";
// The reason reads after "it", so the same texts fit here, for example "it is owned by another
// user"; -o lets the run write over the file.
inline constexpr char FILE_KEPT_BEFORE_FORMAT[] =
    "will not run the command: %s was kept from before the run, and it %s, so another user could change "
    "what it runs; remove it, or let the run replace it (-o)";

// The temporary folder: the program, then the folder.
inline constexpr char CANNOT_OPEN_TEMP_FOLDER[] = "cannot open the temporary folder";
// unpack_in_temp_folder fails with this text and the root in two cases: when the root and
// "/sfx.XXXXXX" do not fit PATH_CAPACITY, where errno is set to ENAMETOOLONG so the reason
// matches, and when mkdtemp fails.
inline constexpr char CANNOT_MAKE_TEMP_FOLDER_IN[] = "cannot make a temporary folder in";
// Used when fork fails; the folder is removed first and errno is restored, so the reason shown is
// fork's.
inline constexpr char CANNOT_START_UNPACKING_FOR[] = "cannot start the unpacking process for";
// open_made_folder prints this when the opened folder is not the effective user's or its mode is
// not exactly 0700; the program then exits with RESULT_FAILED and never touches the name.
inline constexpr char TEMP_FOLDER_REPLACED_FORMAT[] =
    "%s: %s is no longer the temporary folder just made (another user's?); it is left as it is\n";
// remove_folder prints this when the name, looked at with lstat, no longer has the device and
// inode of the descriptor it emptied, or when either lookup failed for a reason other than ENOENT;
// rmdir is then not tried.
inline constexpr char TEMP_FOLDER_RENAMED_FORMAT[] =
    "%s: %s no longer names the temporary folder, which was emptied; the name is left as it is\n";
// Printed when the name still matched but rmdir failed or some entry could not be removed.
inline constexpr char TEMP_FOLDER_LEFT_FORMAT[] = "%s: could not remove all of the temporary folder %s\n";
// Printed to stderr by the parent when --keep-temp or --noexec applies and the folder is not
// empty; the descriptor is then closed and nothing is removed.
inline constexpr char FILES_KEPT_IN_FORMAT[] = "The files are kept in %s\n";
