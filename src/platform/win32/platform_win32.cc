#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

void* allocate_zeroed(size_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size == 0 ? 1 : size); }

void release_memory(void* block) {
  if (block) LocalFree(block);
}

FileHandle file_open_read(const char* path) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  return file == HFILE_ERROR ? NO_FILE : static_cast<FileHandle>(file);
}

FileHandle file_create(const char* path) {
  HFILE file = _lcreat(path, 0);
  return file == HFILE_ERROR ? NO_FILE : static_cast<FileHandle>(file);
}

int32_t file_read(FileHandle file, void* buffer, uint32_t count) {
  UINT n = _lread(static_cast<HFILE>(file), buffer, count);
  return n == static_cast<UINT>(HFILE_ERROR) ? FILE_ERROR : static_cast<int32_t>(n);
}

int32_t file_write(FileHandle file, const void* buffer, uint32_t count) {
  UINT n = _lwrite(static_cast<HFILE>(file), static_cast<LPCCH>(buffer), count);
  return n == static_cast<UINT>(HFILE_ERROR) ? FILE_ERROR : static_cast<int32_t>(n);
}

int32_t file_seek(FileHandle file, int32_t offset, SeekOrigin origin) {
  LONG pos = _llseek(static_cast<HFILE>(file), offset, static_cast<int>(origin));
  return pos == HFILE_ERROR ? FILE_ERROR : static_cast<int32_t>(pos);
}

void file_close(FileHandle file) {
  if (file != NO_FILE) _lclose(static_cast<HFILE>(file));
}

int format_text(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // msvcrt's formatter: it leaves no terminator when the text fills the buffer.
  int n = _vsnprintf(buffer, capacity - 1, format, args);
  va_end(args);
  buffer[capacity - 1] = 0;
  if (n < 0) n = lstrlenA(buffer);
  return n;
}

void oem_to_ansi_in_place(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }
