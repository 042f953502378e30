// The numbered messages, looked up in the decoded message store.
#pragma once

#include <cstdint>

#include "resources/store_layout.h"

constexpr int MAIN_DIALOG_TEMPLATE = MESSAGE_SLOTS;  // the slot after the last text

enum MessageNumber {
  MSG_INCOMPLETE = 0,
  MSG_INSERT_DISK = 1,
  MSG_WRONG_LABEL = 4,
  MSG_NO_PASSWORD = 5,
  MSG_WRONG_PASSWORD = 6,
  MSG_WORD_NOAUTO = 7,
  MSG_SETUP = 8,
  MSG_WORD_AUTO = 9,
  MSG_NEEDS_WINDOWS_95 = 10,
  MSG_ABORT_QUESTION = 11,
  MSG_UNZIP_ABORTED = 13,
  MSG_RUNNING_COMMAND = 14,
  MSG_OVERWRITE_QUESTION = 16,
  MSG_NO_FOLDER = 17,
  MSG_FILES_UNZIPPED = 21,
  MSG_INTRO = 22,
  MSG_ARCHIVER_NOT_FOUND = 27,
  MSG_CANNOT_CREATE_FILE = 28,
  MSG_UNSUPPORTED_METHOD = 29,
  MSG_BAD_CRC = 30,
  MSG_INVALID_HEADER = 31,
  MSG_CANNOT_CREATE_FOLDER = 32,
  MSG_BAD_FOLDER_ARGUMENT = 33,
  MSG_UNZIPPING = 34,
  MSG_WRITE_ERROR = 35,
  MSG_READ_ERROR = 36,
  MSG_SEEK_ERROR = 37,
  MSG_HELP = 38,
  MSG_DAMAGED = 39,
  MSG_UNSAFE_NAME = 41,
  MSG_PATH_TOO_LONG = 42,
  MSG_ABOUT = 43,
  MSG_INVALID_DRIVE = 45,
  MSG_BROWSE_TITLE = 48,
  MSG_TEMP_FOLDER = 49,
  MSG_NAME_TOO_LONG = 50,
  MSG_THIS_FILE = 51,
  MSG_CONTROL_CHARACTER = 52,
  MSG_ENTRIES_MISSING = 53,
  MSG_SET_DAMAGED = 54,
  MSG_NOT_IN_DIRECTORY = 55,
  MSG_WRONG_SIZE = 56,
  MSG_LZMA_DICTIONARY_TOO_LARGE = 57,
  MSG_LZMA_NO_MEMORY = 58,
  MSG_UNICODE_NAME_DAMAGED = 59,
  MSG_NAME_OVER_LIMIT = 60,
  MSG_RESERVED_CHARACTER = 61,
};

// The decoded message store and where each message begins in it.
struct MessageStore {
  const char* blob;
  const MessageOffset* offsets;
};

// The text of message n, or for MAIN_DIALOG_TEMPLATE the main dialog template.
inline const char* message_text(const MessageStore& store, int number) { return store.blob + store.offsets[number]; }
