// The one seam between the portable program and the operating system.
// win32/ implements it for the product, posix/ for the console stub. Paths
// here are narrow strings with "\" as separator; the posix side maps them.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file; 0 is "no file" on both platforms.
using FileHandle = intptr_t;
constexpr FileHandle NO_FILE = 0;
constexpr int32_t FILE_ERROR = -1;
// The Windows stub's profile (TOVRIN_WINDOWS_PROFILE), which a native build
// can take too, so that its tests and fuzzers run the engine as the stub
// does. Everything the profile changes in the code is here and in the codec.
#ifdef TOVRIN_WINDOWS_PROFILE
// A position in a file, or a size or count bounded by one: the Windows stub
// keeps to 4 GiB, where 32 bits take less code; the console build reads
// images and entries past it.
using FilePosition = uint32_t;
// Whether a new file is created before its place is looked at, the
// exclusive creation telling whether anything is there: the console build.
// The Windows stub looks first and saves the code.
constexpr bool CREATES_BEFORE_LOOKING = false;
#else
using FilePosition = uint64_t;
constexpr bool CREATES_BEFORE_LOOKING = true;
#endif
// Whether the program runs on Windows, whose messages may name Windows'
// limits.
#ifdef _WIN32
constexpr bool RUNS_ON_WINDOWS = true;
#else
constexpr bool RUNS_ON_WINDOWS = false;
#endif

// Zero-filled memory from the process heap; null when there is none.
void* allocate_zeroed(size_t size);
void release_memory(void* block);

// Read-only, others may read but not write.
FileHandle file_open_read(const char* path);
// Count of bytes moved, or FILE_ERROR.
int32_t file_read(FileHandle file, void* buffer, uint32_t count);
int32_t file_write(FileHandle file, const void* buffer, uint32_t count);
// Moves to `position` from the file's start; false when it cannot.
bool file_seek_to(FileHandle file, FilePosition position);
// Moves `count` bytes on from where the file is, never back; false when it
// cannot.
bool file_skip(FileHandle file, FilePosition count);
// Moves `count` bytes back from where the file is; false when it cannot.
bool file_skip_back(FileHandle file, uint32_t count);
// False when the system reports a failure only now, as a write it held
// back (NFS, a quota) can.
bool file_close(FileHandle file);
// How many decoded bytes go to a file in one write. Windows writes 2,048 and
// polls for an abort after each; Linux, where nothing polls, writes more.
uint32_t output_block_size();
// Reads `count` bytes at `position` from the file's start, without moving
// the file or what file_read holds ahead: the count read (short at the end
// of the file), or FILE_ERROR. The console build's workers read entries of
// the one archive file at once through it; on Windows, where one thread
// reads, it moves the file there and back.
int32_t file_read_at(FileHandle file, void* buffer, uint32_t count, FilePosition position);
// Where the next file_read reads, counted from the file's start.
FilePosition file_position(FileHandle file);

// Message boxes. The values are those of the Win32 message box, so that the
// Windows side passes them through unchanged.
using WindowHandle = void*;

constexpr unsigned BOX_OK = 0x0;
constexpr unsigned BOX_OK_CANCEL = 0x1;
constexpr unsigned BOX_ABORT_RETRY_IGNORE = 0x2;
constexpr unsigned BOX_YES_NO_CANCEL = 0x3;
constexpr unsigned BOX_YES_NO = 0x4;
constexpr unsigned BOX_ICON_ERROR = 0x10;
constexpr unsigned BOX_ICON_QUESTION = 0x20;
constexpr unsigned BOX_DEFAULT_BUTTON2 = 0x100;
constexpr unsigned BOX_TASK_MODAL = 0x2000;

// Nobody answered: the console's standard input ended, or no box could be shown.
constexpr int ANSWER_NONE = 0;
constexpr int ANSWER_OK = 1;
constexpr int ANSWER_CANCEL = 2;
constexpr int ANSWER_ABORT = 3;
constexpr int ANSWER_RETRY = 4;
constexpr int ANSWER_IGNORE = 5;
constexpr int ANSWER_YES = 6;
constexpr int ANSWER_NO = 7;
// The console's overwrite question also takes All and None.
constexpr int ANSWER_YES_TO_ALL = 8;
constexpr int ANSWER_NO_TO_ALL = 9;

// Shows a box and returns the button chosen.
int message_box(WindowHandle owner, const char* text, const char* caption, unsigned type);

// The system's reason why the last file operation failed, or "" where the
// messages carry none (Windows).
const char* failure_reason();

// printf-style formatting into a buffer of `capacity` bytes, always ended by
// a terminator; the output is cut to fit. Returns the length written.
int format_text(char* buffer, size_t capacity, const char* format, ...);

// Converts text from the OEM to the ANSI code page in place.
void oem_to_ansi_in_place(char* text, uint32_t length);
// Gives a text of the system's own code page in UTF-8, in place, where the
// system takes UTF-8 names (the NT family; Linux names are bytes already).
// Valid UTF-8 is left as it is. False, unchanged, when it does not fit.
bool utf8_from_native(char* text, size_t capacity);

// The process.
const char* process_command_line();  // the whole line, program name first
[[noreturn]] void end_process(int exit_code);
// The full path of the program's own file; false when it cannot be had.
bool module_path(char* buffer, uint32_t capacity);
bool set_current_folder(const char* path);
// Keeps the system from showing its own critical-error and file-open boxes.
void suppress_system_error_boxes();
// Replaces the last component of a full path, in place, with the long name
// that the file system reports for it; leaves the path as it is otherwise.
void resolve_long_name(char* path);

// Files and folders.
// True when something exists at `path`, links followed; *is_folder tells
// whether it is a folder.
bool probe_path(const char* path, bool* is_folder);
// Creates a folder. True as well when a folder, not a link, is there
// already: another program may have made it since it was found missing.
bool create_folder_at(const char* path);
// True when the root formed from the path's first character is a drive.
bool drive_exists(char letter);
// True where a colon in a name can name a drive or a stream (Windows); on
// Linux it is an ordinary character.
bool has_drive_letters();
// The separator of the system's paths: "\\" on Windows, where "/" separates
// too, and "/" on Linux, where "\\" is an ordinary character of names.
char path_separator();
// The volume label of a drive ("A:"), false when it cannot be read.
bool volume_label(const char* drive, char* label, uint32_t capacity);

// Below the target folder. Checking a path and then using it by name is a
// race: another user can swap a folder for a link in between. So the target
// is opened once for a run, each folder below it is reached from its parent
// one name at a time without following a link, and files, links, modes and
// times are made and set in the folder reached, or on the open file.
// Windows has no calls relative to a folder and works by the whole path; it
// holds each folder it reached open, checked to be no reparse point, which
// keeps the folder from being moved or removed while the entry is made.
using FolderHandle = intptr_t;
constexpr FolderHandle NO_FOLDER = 0;
// One place below the target: `name`, a single component, in `folder`; `path`
// is the whole path that ends in that name.
struct Place {
  FolderHandle folder;
  const char* path;
  const char* name;
};
// What is at a place itself, a link not followed. A symbolic link, dangling
// or not, and on Windows any reparse point (a junction too) is PATH_LINK.
enum PathKind { PATH_ABSENT, PATH_FILE, PATH_FOLDER, PATH_LINK };
// The target folder itself, whose own path may hold links: the user chose it.
FolderHandle folder_open(const char* path);
// The folder at `place`, never through a link; made first when it is
// missing and `create` is set, private where folders take modes (its mode
// comes at the end of the run). *found tells what was there (PATH_ABSENT
// for a folder made here); NO_FOLDER when no folder could be had.
FolderHandle folder_enter(const Place& place, bool create, PathKind* found);
void folder_close(FolderHandle folder);
// The bytes free for this user on the file system that holds the folder;
// false when the system does not tell. The console stub's alone: the
// Windows stub checks no space.
bool folder_free_bytes(FolderHandle folder, uint64_t* free_bytes);
PathKind place_kind(const Place& place);
// Removes the file or link at the place, never what a link names.
bool place_remove(const Place& place);
// Creates a new file for writing. Fails when anything is at the place
// already, a link included, so that nothing is ever written through a link.
// Where files take Unix modes it is made with the permission bits of `mode`
// (0666 for 0) as the umask lets them, never setuid, setgid or sticky: it is
// never wider open than it ends, not even while it is written. On Windows a
// mode without write bits makes the file read-only.
FileHandle file_create_at(const Place& place, uint32_t mode);
// Makes a symbolic link at the place to `target`; nothing may be there.
bool link_create_at(const Place& place, const char* target);
// Gives the link at the place its own time: the Unix time where not 0, else
// the DOS date and time.
void set_link_time(const Place& place, uint32_t unix_seconds, uint16_t dos_date, uint16_t dos_time);
// Gives an open folder the permission bits of a Unix mode, where it is not 0
// and the system has modes, as the umask lets them, and a time: the Unix
// time where not 0, else the DOS date and time where the date is not 0.
void folder_set_attributes(FolderHandle folder, uint32_t mode, uint32_t unix_seconds, uint16_t dos_date,
                           uint16_t dos_time);
// True where entries that are symbolic links are made as links (Linux); on
// Windows they stay files that hold their target.
bool makes_links();
// Sets a file's times from a valid DOS date and time in local time.
void set_file_dos_time(FileHandle file, uint16_t dos_date, uint16_t dos_time);
// Sets a file's times from a Unix time (seconds since 1970, UTC).
void set_file_unix_time(FileHandle file, uint32_t seconds);

// Threads, for the console build's workers (extract/entry_workers.h) and a
// solid image's decoder (extract/solid_input.h).
using ThreadHandle = void*;
// Runs body(argument) on a new thread, which takes no signals: an interrupt
// stays the main thread's to ask about. Null when no thread can be had.
ThreadHandle thread_start(void (*body)(void*), void* argument);
// Waits for the thread to end, and lets go of it.
void thread_join(ThreadHandle thread);
// A lock, and `conditions` conditions that threads holding it wait for.
using MonitorHandle = void*;
// Null when there is no memory for it.
MonitorHandle monitor_create(int conditions);
void monitor_destroy(MonitorHandle monitor);
void monitor_enter(MonitorHandle monitor);
void monitor_leave(MonitorHandle monitor);
// Held: lets go of the lock until the condition is signalled, or until
// `milliseconds` have passed where not 0, and takes it again. It may also
// return for no reason: the waiter looks again at what it waits for.
void monitor_wait(MonitorHandle monitor, int condition, uint32_t milliseconds);
// Wakes a thread waiting for the condition, where one is.
void monitor_signal(MonitorHandle monitor, int condition);

// The environment and the system's folders. Each fills `buffer` (with room
// for `capacity` bytes) and returns the length, or 0 when there is nothing or
// it does not fit.
uint32_t environment_value(const char* name, char* buffer, uint32_t capacity);
uint32_t windows_folder(char* buffer, uint32_t capacity);
uint32_t current_folder(char* buffer, uint32_t capacity);
// The next character of a text in the system's code page.
const char* next_character(const char* text);
