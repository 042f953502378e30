// An installer made to unpack into a temporary folder: a folder of a new
// name under the user's temporary folder, made by this run, unpacked into
// without a question, and removed with all in it once the command has
// ended. CreateDirectory makes nothing where anything stands already, a
// link or a folder another user made first, so the folder is this run's.
#include <windows.h>

#include "format/sfx_header.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "ui/win32/dialogs.h"

namespace {

constexpr WCHAR NAME_PREFIX[] = L"sfx";
constexpr int NAME_ATTEMPTS = 64;
// A file the command left open, or a process it started that is still
// ending, may hold the folder a little longer: 5 seconds in all.
constexpr int REMOVAL_ATTEMPTS = 20;
constexpr DWORD REMOVAL_PAUSE_MS = 250;

// An installer run with administrator rights would otherwise unpack into a
// folder that the user's processes without them may write to, and change
// what it then runs. So the folder is made owned by the Administrators
// group, open to it and to SYSTEM alone, and what is made in it inherits
// that. The owner of a file made there is given no more than to read its
// security: otherwise an owner may always rewrite the DACL, and where a
// policy makes the user, not the group, the owner of what an administrator
// makes, the user's other processes could. A process that cannot make the
// group an owner has no such rights itself and makes the folder as before.
// Laid out as bytes, a self-relative security descriptor: the calls that
// build one cost more than these 108 bytes, and some are missing from the
// older Windows the stub runs on.
constexpr BYTE ADMINISTRATORS_ONLY[] = {
    // Revision 1; a DACL, protected from what the parent folder passes on,
    // all in one block; where the owner, the group (none), the SACL (none)
    // and the DACL begin.
    1, 0, 0x04, 0x90, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0,
    // The owner: Administrators, S-1-5-32-544.
    1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,
    // The DACL: revision 2, 72 bytes, 3 entries, each allowing, passed on to
    // files and folders, of its size, with its access mask and SID.
    2, 0, 72, 0, 3, 0, 0, 0,
    // SYSTEM, S-1-5-18: all access.
    0, 3, 20, 0, 0xFF, 0x01, 0x1F, 0x00, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,
    // Administrators: all access.
    0, 3, 24, 0, 0xFF, 0x01, 0x1F, 0x00, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,
    // OWNER RIGHTS, S-1-3-4: READ_CONTROL.
    0, 3, 20, 0, 0x00, 0x00, 0x02, 0x00, 1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};
static_assert(sizeof ADMINISTRATORS_ONLY == 36 + 72);
const SECURITY_ATTRIBUTES ONLY_ADMINISTRATORS = {sizeof ONLY_ADMINISTRATORS, const_cast<BYTE*>(ADMINISTRATORS_ONLY),
                                                 FALSE};

// The user's temporary folder, and the folder made in it, or empty.
WCHAR root[MAX_PATH + 1];
WCHAR made[WIDE_TEXT_CAPACITY];

// Removes the folder `path` of `length` characters with everything in it.
// What a search lists is taken as itself: a reparse point (a junction, a
// link) is removed as the link, never entered, so nothing it leads to is
// touched. Read-only files and folders give way.
bool remove_tree(WCHAR* path, int length) {
  // Only the search handle is needed past a folder entered below.
  static WIN32_FIND_DATAW found;
  bool removed = true;
  path[length] = '\\';
  path[length + 1] = '*';
  path[length + 2] = 0;
  const HANDLE search = FindFirstFileW(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const WCHAR* name = found.cFileName;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      int end = length + 1;
      while (*name && end < WIDE_TEXT_CAPACITY - 3) path[end++] = *name++;
      path[end] = 0;
      const DWORD kind = found.dwFileAttributes;
      if (*name) {
        removed = false;
      } else {
        if (kind & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        if ((kind & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
          removed = remove_tree(path, end) && removed;
        else if (!((kind & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) : DeleteFileW(path)))
          removed = false;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  path[length] = 0;
  return RemoveDirectoryW(path) && removed;
}

}  // namespace

void make_temp_target(RunContext& ctx) {
  if (!(sfx_header().flags & SFX_TEMP_FOLDER) || ctx.config.folder_from_command_line) return;
  const DWORD length = GetTempPathW(MAX_PATH + 1, root);
  if (length > 0 && length <= MAX_PATH) {
    // A number given makes GetTempFileName only name a file: "sfx", then the
    // number's low 16 bits in hex, then ".tmp".
    DWORD seed = GetTickCount();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt, seed = seed * 69069 + 1) {
      if (!GetTempFileNameW(root, NAME_PREFIX, seed | 1, made)) break;
      if (CreateDirectoryW(made, const_cast<SECURITY_ATTRIBUTES*>(&ONLY_ADMINISTRATORS)) ||
          (GetLastError() == ERROR_INVALID_OWNER && CreateDirectoryW(made, nullptr))) {
        if (from_wide(made, ctx.config.target_folder, PATH_CAPACITY)) {
          ctx.config.auto_mode = true;
          return;
        }
        RemoveDirectoryW(made);
        break;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  made[0] = 0;
  fatal_report(ctx, message_text(ctx.messages, MSG_TEMP_FOLDER_NOT_MADE));
}

void remove_temp_target(RunContext& ctx) {
  if (!made[0]) return;
  // The command ran in the folder, which is the current one until left.
  SetCurrentDirectoryW(root);
  int length = 0;
  while (made[length]) ++length;
  for (int attempt = 1; !remove_tree(made, length); ++attempt) {
    if (attempt == REMOVAL_ATTEMPTS) {
      format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_TEMP_FOLDER_LEFT,
                     ctx.config.target_folder);
      message_box(nullptr, ctx.scratch_text, PROGRAM_TITLE, BOX_ICON_ERROR);
      break;
    }
    Sleep(REMOVAL_PAUSE_MS);
  }
  made[0] = 0;
}
