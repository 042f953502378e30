// The one process-wide state of the self-extractor. Every operation of the
// program is a free function over a RunContext; nothing else is global.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Sizes shared by more than one subsystem.
constexpr uint32_t IO_BLOCK = 2048;            // one read of input, one write of output
constexpr uint32_t IO_BUFFER_SIZE = 2068;      // IO_BLOCK plus slack, as allocated
constexpr uint32_t WINDOW_SIZE = 32768;        // the Deflate sliding window
constexpr uint32_t WINDOW_ALLOC = WINDOW_SIZE + 8;
constexpr uint32_t PATH_CAPACITY = 261;        // 260 characters and a terminator
constexpr int CRC_SLICES = 16;

// One slot of a Huffman lookup table. `value` is a literal, a symbol, a base
// length or distance, or for a link the arena index of the next-level table.
struct CodeEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};

constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

struct ZipCryptoKeys {
  uint32_t key0;
  uint32_t key1;
  uint32_t key2;
};

struct EscapePoint;  // startup/escape.h

struct RunContext {
  // CRC-32: crc_table[0] is the classic 256-entry table; the further slices
  // let crc32_update fold sixteen bytes per step.
  uint32_t crc_table[CRC_SLICES][256];
  uint32_t crc_register;

  // The byte source: the current entry's compressed data (or a block in
  // memory), IO_BLOCK bytes at a time.
  FileHandle archive_file;
  uint8_t* input_buffer;
  const uint8_t* input_pos;
  int32_t input_avail;
  uint32_t compressed_remaining;
  int entry_encrypted;
  int entry_has_descriptor;

  // The output sink.
  FileHandle output_file;
  uint8_t* output_buffer;
  uint8_t* output_pos;
  uint8_t* output_limit;  // memory mode: bytes at or past it are dropped
  uint32_t output_count;
  uint32_t bytes_written;
  uint32_t bytes_at_last_meter_update;
  int decode_to_memory;

  // Deflate decoder.
  uint8_t* window;
  uint16_t window_pos;
  uint32_t bit_buffer;
  uint16_t bit_count;
  uint16_t input_byte;
  uint16_t dry_pulls;  // bytes asked of an exhausted source in this stream
  CodeEntry* code_arena;  // every table of the current block, one after another
  uint32_t arena_used;
  uint32_t arena_capacity;

  // Traditional ZIP decryption.
  ZipCryptoKeys keys;
  const char* password;

  // The resume point in force (startup/escape.h).
  EscapePoint* escape;

  // The decoded message store and where each message begins in it.
  const char* message_blob;
  const uint32_t* message_offsets;
  char scratch_text[500];  // for formatting messages

  // Paths.
  char self_path[PATH_CAPACITY];
  char target_folder[PATH_CAPACITY];
  char entry_name[PATH_CAPACITY];
  char entry_display[PATH_CAPACITY];

  // From the configuration block and the header flags.
  char title_text[65];
  char info_text[512];
  char start_message[514];
  int has_start_message;
  int overwrite_all;
  int auto_mode;
  int spanned;
  int span_exe_names;
  uint16_t disk_number;

  // The ZIP record signatures, composed at start-up so that the stub's own
  // bytes hold none of them whole.
  uint8_t record_signatures[5][4];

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

  // The run.
  int busy;
  int meter_visible;
  uint32_t files_written;
  uint8_t entry_header[26];
  // How the program ends: 0 for every normal end, else the escape value
  // (ESCAPE_CANCEL, ESCAPE_ABORT) of what ended it.
  int exit_code;

  // The owner of every message box once the main dialog exists.
  WindowHandle main_window;
};
