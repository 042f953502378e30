// The process side of the seam for the Windows stub.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

// In UTF-8 on the NT family, so that a folder named in letters beyond the
// ANSI code page reaches the wide functions whole, however long the line:
// each UTF-16 unit takes three bytes at most. The Windows 95 family's is in
// the ANSI code page. Kept for the life of the process.
const char* process_command_line() {
  if (!has_wide_functions()) return GetCommandLineA();
  const WCHAR* const wide = GetCommandLineW();
  const int capacity = 3 * lstrlenW(wide) + 1;
  char* const line = static_cast<char*>(allocate_zeroed(static_cast<size_t>(capacity)));
  if (line && from_wide(wide, line, capacity)) return line;
  return GetCommandLineA();
}

void end_process(int exit_code) { ExitProcess(static_cast<UINT>(exit_code)); }

bool module_path(char* buffer, uint32_t capacity) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
  if (n == 0 || n >= capacity) return false;
  return true;
}

bool set_current_folder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

void suppress_system_error_boxes() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

void resolve_long_name(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  // The last component starts after the last separator; one in the first
  // position does not count.
  char* last = path;
  for (char* p = path + 1; *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/') last = p + 1;
  int room = MAX_PATH - static_cast<int>(last - path);
  int length = static_cast<int>(strlen(found.cFileName));
  if (length < room) memcpy(last, found.cFileName, static_cast<size_t>(length) + 1);
}

uint32_t environment_value(const char* name, char* buffer, uint32_t capacity) {
  DWORD n = GetEnvironmentVariableA(name, buffer, capacity);
  return n < capacity ? n : 0;  // a value that does not fit is no value
}

uint32_t windows_folder(char* buffer, uint32_t capacity) {
  UINT n = GetWindowsDirectoryA(buffer, capacity);
  return n < capacity ? n : 0;
}

uint32_t current_folder(char* buffer, uint32_t capacity) {
  DWORD n = GetCurrentDirectoryA(capacity, buffer);
  return n < capacity ? n : 0;
}

const char* next_character(const char* text) { return CharNextA(text); }
