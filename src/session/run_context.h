// The state of one session of the self-extractor. Every operation of the
// program is a free function over the RunContext it is handed, and the
// dialogs carry it as their creation parameter. What lives outside it: what
// the Windows dialogs hold of the system (ui/win32/dialogs.h), and, local to
// one file, the copy of the command line, and the console's start folder,
// interrupt flag (set by a signal handler) and progress line.
//
// The state is grouped in records by what it is about; the small and often
// used ones come first and large arrays last: the Windows stub reaches the
// first 128 bytes of the record with one-byte displacements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/zip_crypto.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/messages.h"
#include "session/process_result.h"

// Sizes shared by more than one subsystem.
constexpr uint32_t IO_BLOCK = 2048;             // one read of input, one write of output
constexpr uint32_t IO_BUFFER_SIZE = 2068;       // IO_BLOCK plus slack, as allocated
constexpr uint32_t PATH_CAPACITY = 261;         // 260 characters and a terminator
constexpr uint32_t REPORT_CAPACITY = 500;       // a message as formatted, with its terminator
constexpr uint32_t DIRECTORY_BLOCK = IO_BLOCK;  // one read of the central directory

struct EscapePoint;   // session/escape.h
struct SolidInput;    // extract/solid_input.h
struct EntryWorkers;  // extract/entry_workers.h

// What a run does with the entries: unzip them, or (the console's --list
// and --test) only list them, or decode them and check their CRCs, writing
// nothing.
enum RunMode { RUN_UNZIP = 0, RUN_LIST = 1, RUN_TEST = 2 };

// The central directory read front to back, a block at a time at positions
// of its own, beside whatever else reads the archive (extract/directory_reader.h).
struct DirectoryCursor {
  FileHandle file;
  uint8_t* buffer;    // DIRECTORY_BLOCK bytes
  FilePosition next;  // where the directory's first byte not yet in the buffer lies
  FilePosition left;  // how many of its bytes are not yet in the buffer
  uint32_t at;        // the buffer's next byte
  uint32_t count;     // what the buffer holds
};

// The archive being read: the program's own file, or the open segment of a
// spanned set, and the current entry's compressed data in front of it.
struct ArchiveInput {
  FileHandle archive_file;
  // What was read last: the entry's compressed data, and before it the local
  // header's extra field, never both at once.
  uint8_t* buffer;
  FilePosition compressed_remaining;
  bool spanned;
  bool span_exe_names;
  uint16_t disk_number;  // whose segment is open
  // The central directory, whose records the walk holds each entry's local
  // header against; `checked` while a run does (never in a spanned set,
  // whose directory is on its last disk).
  DirectoryCursor directory;
  bool checked;
  // While the inner archive of a solid image is walked: its decoded stream,
  // which every read of the walk and of the directory check takes from in
  // place of the file.
  SolidInput* solid;
};

// The entry being unzipped.
struct EntryState {
  LocalHeader header;
  uint32_t mode;             // its Unix mode from an ASi Unix field, or 0
  uint32_t mtime;            // its modification time (Unix, UTC) from an extended timestamp, or 0
  uint32_t start;            // where its own part of its full path begins, behind the target
  PathKind place;            // what was in its place when the overwrite rules looked
  ZipKeys keys;              // the decryption's state, for an encrypted entry
  char name[PATH_CAPACITY];  // as the archive gives it
  // Where it is written: the target, a separator and the name, made by
  // make_target_path for a file entry; a test run takes the name alone.
  char path[PATH_CAPACITY];
  char display[PATH_CAPACITY];  // what messages show of it
  // Its uncompressed size: the header's, or in the console build its ZIP64
  // extra field's. The output must come to exactly this.
  FilePosition size;
  // The console build's (the Windows stub reads no ZIP64): whether the
  // local header has a ZIP64 extra field, behind which a data descriptor
  // holds its sizes in 8 bytes each.
  bool zip64;
};

// The folders below the target a run reaches (extract/entry_output.h) and
// those it made (extract/created_folders.h).
struct RunFolders {
  FolderHandle target;  // open for the run
  // A target the front-end opened before the one run that follows (the
  // console's, which holds the folder for the command that runs there): the
  // run takes it as its own and closes it.
  FolderHandle given;
  FolderHandle entry;  // the folder that holds the current entry
  // Folders made for folder entries, for their modes and times at the end.
  uint8_t* created;
  uint32_t created_used;
  uint32_t created_capacity;
  // The path of `entry` with its separator: an entry below it is reached
  // from there.
  char known[PATH_CAPACITY];
};

// The current output file, the output buffer in front of it, and the run's
// counts.
struct OutputState {
  FileHandle file;
  uint8_t* buffer;
  uint32_t block;  // the buffer's size: what one write takes
  uint32_t count;  // bytes waiting in it
  uint32_t crc_register;
  // Of the entry's size, what its data has not yet given: data past its
  // size is damage, and so is an end before it.
  FilePosition size_left;
  FilePosition bytes_written;
  FilePosition bytes_at_last_meter_update;
  uint32_t files_written;
  uint32_t files_kept;
  uint32_t files_declined;  // "no" at the overwrite question
  // The file entries (not folders) the central records met list: a run that
  // wrote, kept and declined fewer is no success.
  uint32_t files_listed;
  bool unpacked;  // an unzip run wrote every entry: the configured command may follow
};

// What the configuration block, the header flags, the command line and the
// user's answers ask for.
struct Configuration {
  bool archive_encrypted;  // the archive needs a password
  bool archive_solid;      // SFX_SOLID: the entries are inside the one solid entry
  bool has_start_message;
  bool overwrite_all;
  bool keep_existing;  // never overwrite: files that are there are kept
  bool auto_mode;
  bool folder_from_command_line;  // /AUTO named the folder
  RunMode run_mode;               // unzip, or only list or test
  const char* password;
  // The configuration block's strings behind the first five, or null.
  const char* run_command;
  const char* license;
  // The Windows command line's words after " -- ", handed to the command.
  const char* command_arguments;
  char target_folder[PATH_CAPACITY];
  char title_text[65];
  char info_text[512];
  char start_message[514];

  // The console's options, taken off its command line before the words both
  // stubs know; the Windows stub leaves them unset.
  bool quiet;             // --quiet: no line for each file
  bool verbose;           // --verbose: a line for each file, on a terminal too
  bool no_progress;       // --noprogress: no progress line, no line for each file
  bool overwrite_chosen;  // --overwrite or --skip-existing (keep_existing) answers the overwrite question
  bool accept_license;    // --accept, /ACCEPT
  bool no_command;        // --noexec
  bool keep_temp_folder;  // --keep, --keep-temp
  bool no_space_check;    // --nodiskspace
  bool info_requested;    // --info, taken as the -info word
  bool help;              // --help, answered once the configuration is read
  const char* program;    // the program's name as it was called, for messages
  // The folder -d named, as typed, or the temporary folder made for the run:
  // the target, whatever else names one.
  const char* given_folder;
  // The words after "--", for the command: null-terminated, or null.
  char** command_words;
};

// What the engine reads of the front-end: the main dialog (the console has
// none) and its meter. What only the Windows dialogs use is theirs
// (ui/win32/dialogs.h).
struct FrontEndState {
  bool busy;
  bool meter_visible;
  // The owner of every message box once the main dialog exists.
  WindowHandle main_window;
};

// An LZMA decoder and its window in one block of `size` bytes, kept from
// stream to stream (extract/lzma_block.h).
struct LzmaBlock {
  void* memory;
  size_t size;
};

// The console build's workers, which decode entries on threads of their own
// (extract/entry_workers.h). The Windows stub keeps only its LZMA block here.
struct WorkerState {
  int count;           // how many may decode entries; below two a run keeps to one thread
  EntryWorkers* crew;  // theirs, while a run has them
  // Where a fatal report's text is kept instead of being shown at once: on
  // a worker, and on the main thread while workers run, so that the main
  // thread shows the first in archive order.
  char* report_record;
  // On a worker: its crew, whose budget its LZMA windows count against, and
  // the bytes of that budget its current entry holds: given back at the
  // resume point when an escape leaves it.
  EntryWorkers* window_crew;
  uint32_t budget_held;
  // The LZMA decoder and window of this thread, kept from entry to entry.
  LzmaBlock lzma_block;
};

struct RunContext {
  ArchiveInput input;
  OutputState output;
  // The resume point in force (session/escape.h).
  EscapePoint* escape;
  MessageStore messages;
  // How the session ended, RESULT_DONE unless something ended it early
  // (session/process_result.h).
  ProcessResult result;
  FrontEndState ui;
  RunFolders folders;
  EntryState entry;
  Configuration config;

  // The ZIP record signatures, composed at start-up so that the stub's own
  // bytes hold none of them whole.
  uint8_t record_signatures[RECORD_KINDS][SIGNATURE_SIZE];
  char scratch_text[REPORT_CAPACITY];  // for formatting messages
  char self_path[PATH_CAPACITY];
  // The file input.archive_file reads: self_path, or the open segment of a
  // spanned set. Reports of damage name it.
  char archive_path[PATH_CAPACITY];

  // Large and cold at their starts.
  Crc32Table crc;
  Inflater inflater;

  WorkerState workers;
};
