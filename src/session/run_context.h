// The state of one session of the self-extractor. Every operation of the
// program is a free function over the RunContext it is handed, and the
// dialogs carry it as their creation parameter. What lives outside it is
// local to one file: the copy of the command line, and the console's
// options, interrupt flag (set by a signal handler) and progress line.
//
// Small fields first and large arrays last: the Windows stub reaches the
// first 128 bytes of the record with one-byte displacements, and everything
// up to the large arrays is used far more often than their starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/zip_crypto.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/messages.h"

// Sizes shared by more than one subsystem.
constexpr uint32_t IO_BLOCK = 2048;        // one read of input, one write of output
constexpr uint32_t IO_BUFFER_SIZE = 2068;  // IO_BLOCK plus slack, as allocated
constexpr uint32_t PATH_CAPACITY = 261;    // 260 characters and a terminator

struct EscapePoint;  // session/escape.h

// What a run does with the entries: unzip them, or (the console's --list
// and --test) only list them, or decode them and check their CRCs, writing
// nothing.
enum RunMode { RUN_UNZIP = 0, RUN_LIST = 1, RUN_TEST = 2 };

struct RunContext {
  // The archive and the current entry's compressed data.
  FileHandle archive_file;
  uint8_t* input_buffer;
  uint32_t compressed_remaining;
  // Where the entry's own part of its full path begins, behind the target.
  uint32_t entry_start;
  uint32_t entry_mode;   // its Unix mode from an ASi Unix field, or 0
  uint32_t entry_mtime;  // its modification time (Unix, UTC) from an extended timestamp, or 0
  PathKind entry_place;  // what was in its place when the overwrite rules looked
  // The target folder, open for the run, and the folder that holds the
  // current entry (extract/entry_output.h).
  FolderHandle target_handle;
  FolderHandle entry_folder;
  // Folders this run made, for their modes and times at its end
  // (extract/created_folders.h).
  uint8_t* created_folders;
  uint32_t created_folders_used;
  uint32_t created_folders_capacity;
  ZipKeys keys;
  const char* password;

  // The current output file and the output buffer in front of it.
  FileHandle output_file;
  uint8_t* output_buffer;
  uint32_t output_block;  // its size: what one write takes
  uint32_t output_count;
  uint32_t crc_register;
  uint32_t bytes_written;
  uint32_t bytes_at_last_meter_update;
  uint32_t files_written;

  // The resume point in force (session/escape.h).
  EscapePoint* escape;
  MessageStore messages;

  // From the configuration block, the header flags and the command line.
  int archive_encrypted;  // the archive needs a password
  int has_start_message;
  int overwrite_all;
  int keep_existing;  // never overwrite: files that are there are kept
  uint32_t files_kept;
  int auto_mode;
  int folder_from_command_line;  // /AUTO named the folder
  int run_mode;                  // RunMode: unzip, or only list or test
  int spanned;
  int span_exe_names;
  uint16_t disk_number;

  // The run.
  int busy;
  int meter_visible;
  // How the program ends: 0 for every normal end, else the escape value
  // (ESCAPE_CANCEL, ESCAPE_ABORT) of what ended it.
  int exit_code;
  // The owner of every message box once the main dialog exists.
  WindowHandle main_window;
  // The main dialog's timer that shows the meter late for a small archive.
  uintptr_t meter_timer;

  // What the platform gave at start-up.
  InstanceHandle instance;
  int use_dialog_font;
  FontHandle dialog_font;
  CursorHandle wait_cursor;
  CursorHandle arrow_cursor;
  ModuleHandle shell_module;
  void* browse_for_folder;
  void* get_malloc;
  void* path_from_idlist;
  int new_shell;

  // The ZIP record signatures, composed at start-up so that the stub's own
  // bytes hold none of them whole.
  uint8_t record_signatures[RECORD_KINDS][SIGNATURE_SIZE];
  // The current entry's local header.
  LocalHeader entry_header;

  char scratch_text[500];  // for formatting messages

  // Paths.
  char self_path[PATH_CAPACITY];
  // The file archive_file reads: the own file, or the segment of a spanned
  // set that is open. Reports of damage name it.
  char archive_path[PATH_CAPACITY];
  char target_folder[PATH_CAPACITY];
  char entry_name[PATH_CAPACITY];
  char entry_display[PATH_CAPACITY];
  // Where remembers_folders(), the path of entry_folder with its separator:
  // an entry below it is reached from there.
  char known_folder[PATH_CAPACITY];

  // Texts of the configuration block.
  char title_text[65];
  char info_text[512];
  char start_message[514];

  // Large and cold at their starts.
  Crc32Table crc;
  Inflater inflater;
};
