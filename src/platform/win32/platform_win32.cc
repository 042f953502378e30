#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

void* allocate_zeroed(size_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size == 0 ? 1 : size); }

void release_memory(void* block) {
  if (block) LocalFree(block);
}

FileHandle file_open_read(const char* path) {
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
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

namespace {

// The distance is the 64-bit value high:low, so a count up to 4 GiB moves
// forward with high 0, never back.
bool move_file_pointer(FileHandle file, uint32_t low, LONG high, DWORD method) {
  SetLastError(NO_ERROR);
  return SetFilePointer(reinterpret_cast<HANDLE>(file), static_cast<LONG>(low), &high, method) !=
             INVALID_SET_FILE_POINTER ||
         GetLastError() == NO_ERROR;
}

}  // namespace

bool file_seek_to(FileHandle file, FilePosition position) { return move_file_pointer(file, position, 0, FILE_BEGIN); }

bool file_skip(FileHandle file, FilePosition count) { return move_file_pointer(file, count, 0, FILE_CURRENT); }

bool file_skip_back(FileHandle file, uint32_t count) {
  return count == 0 || move_file_pointer(file, 0u - count, -1, FILE_CURRENT);
}

FilePosition file_position(FileHandle file) {
  return SetFilePointer(reinterpret_cast<HANDLE>(file), 0, nullptr, FILE_CURRENT);
}

int32_t file_read_at(FileHandle file, void* buffer, uint32_t count, FilePosition position) {
  const FilePosition here = file_position(file);
  if (!file_seek_to(file, position)) return FILE_ERROR;
  const int32_t n = file_read(file, buffer, count);
  return file_seek_to(file, here) ? n : FILE_ERROR;
}

bool file_close(FileHandle file) { return file == NO_FILE || _lclose(static_cast<HFILE>(file)) != HFILE_ERROR; }

// Each write is followed by a poll of the message queue, which keeps the
// dialog's Cancel answering: small blocks keep it prompt.
uint32_t output_block_size() { return 2048; }

int format_text(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // msvcrt's formatter: it leaves no terminator when the text fills the buffer.
  int n = _vsnprintf(buffer, capacity - 1, format, args);
  va_end(args);
  buffer[capacity - 1] = 0;
  if (n < 0) n = static_cast<int>(strlen(buffer));
  return n;
}

void oem_to_ansi_in_place(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }

const char* failure_reason() { return ""; }

bool utf8_from_native(char* text, size_t capacity) {
  if (!has_wide_functions() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) > 0)
    return true;
  WCHAR wide[WIDE_TEXT_CAPACITY];
  char utf8[WIDE_TEXT_CAPACITY * 3];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, WIDE_TEXT_CAPACITY) <= 0) return false;
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (length <= 0 || static_cast<size_t>(length) > capacity) return false;
  memcpy(text, utf8, static_cast<size_t>(length));
  return true;
}

namespace {

DWORD attributes_of(const char* path) {
  WCHAR wide[WIDE_TEXT_CAPACITY];
  return to_wide(path, wide) ? GetFileAttributesW(wide) : GetFileAttributesA(path);
}

}  // namespace

// Attributes rather than a directory search: a search for a folder fails on
// some system folders (Wine's Z:\dev) that are plainly there.
bool probe_path(const char* path, bool* is_folder) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (is_folder) *is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

namespace {

PathKind path_kind(const char* path) {
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_ABSENT;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PATH_LINK;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FOLDER : PATH_FILE;
}

// Everything works by the whole path; the target, and a folder that cannot
// be held open (as on the Windows 95 family, which has no reparse points
// either), stand as this value.
const FolderHandle BY_PATH = -1;

HANDLE open_folder_itself(const WCHAR* path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Opens the folder itself, never what a reparse point names, and keeps it
// open without letting it be deleted: while held, neither it nor a folder
// above it can be renamed, so the path keeps leading to what was checked.
// Where it may, the handle also sets the folder's time at the end of the
// run.
FolderHandle hold_folder(const char* path) {
  WCHAR wide[WIDE_TEXT_CAPACITY];
  if (!to_wide(path, wide)) return BY_PATH;
  HANDLE folder = open_folder_itself(wide, FILE_WRITE_ATTRIBUTES);
  if (folder == INVALID_HANDLE_VALUE) folder = open_folder_itself(wide, 0);
  // A folder that cannot be opened this way (no right to) was checked by
  // its attributes alone.
  if (folder == INVALID_HANDLE_VALUE) return BY_PATH;
  BY_HANDLE_FILE_INFORMATION what;
  if (GetFileInformationByHandle(folder, &what) &&
      (what.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
    return reinterpret_cast<FolderHandle>(folder);
  CloseHandle(folder);
  return NO_FOLDER;
}

}  // namespace

FolderHandle folder_open(const char*) { return BY_PATH; }

FolderHandle folder_enter(const Place& place, bool create, PathKind* found) {
  *found = path_kind(place.path);
  if (*found == PATH_ABSENT && !(create && create_folder_at(place.path))) return NO_FOLDER;
  if (*found == PATH_LINK || *found == PATH_FILE) return NO_FOLDER;
  const FolderHandle folder = hold_folder(place.path);
  // What was opened is no folder: it was swapped for a link since the look.
  if (folder == NO_FOLDER) *found = PATH_LINK;
  return folder;
}

void folder_close(FolderHandle folder) {
  if (folder != NO_FOLDER && folder != BY_PATH) CloseHandle(reinterpret_cast<HANDLE>(folder));
}

PathKind place_kind(const Place& place) { return path_kind(place.path); }

// CREATE_NEW opens nothing that is there already; the NT family is told to
// take a reparse point as itself all the same. A mode without write bits
// makes the file read-only, which binds later opens, not this handle.
FileHandle file_create_at(const Place& place, uint32_t mode) {
  const DWORD attribute = mode && !(mode & 0222) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  WCHAR wide[WIDE_TEXT_CAPACITY];
  HANDLE file = to_wide(place.path, wide)
                    ? CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  attribute | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                    : CreateFileA(place.path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, attribute, nullptr);
  return file == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(file);
}

// Folders have no modes here, only times.
void folder_set_attributes(FolderHandle folder, uint32_t, uint32_t unix_seconds, uint16_t dos_date, uint16_t dos_time) {
  if (folder == BY_PATH) return;
  if (unix_seconds) {
    set_file_unix_time(folder, unix_seconds);
  } else if (dos_date) {
    set_file_dos_time(folder, dos_date, dos_time);
  }
}

bool makes_links() { return false; }

bool link_create_at(const Place&, const char*) { return false; }
void set_link_time(const Place&, uint32_t, uint16_t, uint16_t) {}

// A link to a folder is removed as a folder, which takes the link alone. A
// read-only file, as a run before may have made it, is removed all the same:
// the user chose to overwrite it.
bool place_remove(const Place& place) {
  const char* path = place.path;
  const DWORD attributes = attributes_of(path);
  const bool folder_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY);
  const bool read_only =
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_READONLY;
  WCHAR wide[WIDE_TEXT_CAPACITY];
  if (to_wide(path, wide)) {
    if (read_only) SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);
    return (folder_link ? RemoveDirectoryW(wide) : DeleteFileW(wide)) != 0;
  }
  if (read_only) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return (folder_link ? RemoveDirectoryA(path) : DeleteFileA(path)) != 0;
}

bool create_folder_at(const char* path) {
  WCHAR wide[WIDE_TEXT_CAPACITY];
  const BOOL made = to_wide(path, wide) ? CreateDirectoryW(wide, nullptr) : CreateDirectoryA(path, nullptr);
  return made || (GetLastError() == ERROR_ALREADY_EXISTS && path_kind(path) == PATH_FOLDER);
}

bool has_drive_letters() { return true; }

char path_separator() { return '\\'; }

bool drive_exists(char letter) {
  char root[4] = {letter, ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

bool volume_label(const char* drive, char* label, uint32_t capacity) {
  char root[4] = {drive[0], ':', '\\', 0};
  return GetVolumeInformationA(root, label, capacity, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

// FILETIME counts 100-nanosecond steps from 1601.
void set_file_unix_time(FileHandle file, uint32_t seconds) {
  const uint64_t ticks = (uint64_t{seconds} + 11644473600u) * 10000000u;
  FILETIME when = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SetFileTime(reinterpret_cast<HANDLE>(file), &when, &when, &when);
}

void set_file_dos_time(FileHandle file, uint16_t dos_date, uint16_t dos_time) {
  FILETIME local, utc;
  DosDateTimeToFileTime(dos_date, dos_time, &local);
  LocalFileTimeToFileTime(&local, &utc);
  SetFileTime(reinterpret_cast<HANDLE>(file), &utc, &utc, &utc);
}
