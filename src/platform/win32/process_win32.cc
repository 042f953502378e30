// The process side of the seam for the Windows stub.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

const char* process_command_line() { return GetCommandLineA(); }

InstanceHandle process_instance() { return GetModuleHandleA(nullptr); }

void end_process(int exit_code) { ExitProcess(static_cast<UINT>(exit_code)); }

bool module_path(char* buffer, uint32_t capacity) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
  if (n == 0 || n >= capacity) return false;
  return true;
}

bool set_current_folder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

void suppress_system_error_boxes() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

uint32_t system_version() { return GetVersion(); }

uint32_t ansi_code_page() { return GetACP(); }

FontHandle create_dialog_font(const char* face_name) {
  LOGFONTA font = {};
  font.lfHeight = 14;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
  size_t length = strlen(face_name);
  if (length >= sizeof font.lfFaceName) return nullptr;
  memcpy(font.lfFaceName, face_name, length + 1);
  return CreateFontIndirectA(&font);
}

CursorHandle load_wait_cursor() { return LoadCursorA(nullptr, IDC_WAIT); }

CursorHandle load_arrow_cursor() { return LoadCursorA(nullptr, IDC_ARROW); }

ModuleHandle load_library(const char* name) { return LoadLibraryA(name); }

void* library_entry(ModuleHandle module, const char* name) {
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

void free_library(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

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

void set_cursor(CursorHandle cursor) { SetCursor(static_cast<HCURSOR>(cursor)); }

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
