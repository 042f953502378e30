#include <shlobj.h>

#include <cstring>

#include "extract/entry_output.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "ui/win32/companions.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialogs.h"

namespace {

constexpr int DISPLAY_NAME_SIZE = 496;
constexpr LONG COMMAND_VALUE_LIMIT = 261;
constexpr int COMMAND_SIZE = 264;
constexpr int LAUNCH_SIZE = 740;
constexpr int HELP_SIZE = 500;
constexpr UINT BROWSE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;

using BrowseForFolder = LPITEMIDLIST(WINAPI*)(LPBROWSEINFOA);
using GetMalloc = HRESULT(WINAPI*)(IMalloc**);
// The wide function on the NT family, so that a folder beyond the ANSI code
// page comes back whole; the ANSI one on the Windows 95 family.
using PathFromIdList = BOOL(WINAPI*)(LPCITEMIDLIST, void*);

void show_text(HWND owner, const char* text) { MessageBoxA(owner, text, PROGRAM_TITLE, MB_OK); }

// Selects the folder it is given once the browser is up, in the wide form
// on the NT family.
int CALLBACK open_browser_at(HWND browser, UINT message, LPARAM, LPARAM folder) {
  if (message == BFFM_INITIALIZED)
    SendMessageA(browser, has_wide_functions() ? BFFM_SETSELECTIONW : BFFM_SETSELECTIONA, TRUE, folder);
  return 0;
}

// The folder `path` names, or the nearest one above it that is there: a
// drive's root keeps its separator. Cut to nothing when none is.
void cut_to_existing_folder(char* path) {
  bool is_folder = false;
  while (path[0] && !(probe_path(path, &is_folder) && is_folder)) {
    char* last = path;
    for (char* p = path; *p; ++p)
      if (*p == '\\' || *p == '/') last = p;
    if (last == path + 2 && path[1] == ':') ++last;
    if (!*last) last = path;
    *last = 0;
  }
}

}  // namespace

void browse_for_target(RunContext& ctx, HWND dialog) {
  IMalloc* allocator = nullptr;
  if (reinterpret_cast<GetMalloc>(dialog_state().get_malloc)(&allocator) != S_OK) return;
  char display_name[DISPLAY_NAME_SIZE];
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.pszDisplayName = display_name;
  info.lpszTitle = message_text(ctx.messages, MSG_BROWSE_TITLE);
  info.ulFlags = BROWSE_FLAGS;
  // Where the field points, or the nearest folder above it that is there.
  char start[PATH_CAPACITY];
  memcpy(start, ctx.config.target_folder, sizeof start);
  cut_to_existing_folder(start);
  WCHAR wide_start[MAX_PATH];
  if (start[0] && (!has_wide_functions() || to_wide(start, wide_start, MAX_PATH))) {
    info.lpfn = open_browser_at;
    info.lParam = has_wide_functions() ? reinterpret_cast<LPARAM>(wide_start) : reinterpret_cast<LPARAM>(start);
  }
  LPITEMIDLIST chosen = reinterpret_cast<BrowseForFolder>(dialog_state().browse_for_folder)(&info);
  if (chosen) {
    // The shell writes up to MAX_PATH characters, which target_folder holds
    // in the ANSI code page; in UTF-8 it may not, and is then not taken.
    WCHAR wide[MAX_PATH];
    char* const folder = ctx.config.target_folder;
    const bool wide_path = has_wide_functions();
    if (reinterpret_cast<PathFromIdList>(dialog_state().path_from_idlist)(
            chosen, wide_path ? static_cast<void*>(wide) : folder) &&
        (!wide_path || from_wide(wide, folder, PATH_CAPACITY)))
      set_item_text(dialog, IDC_FOLDER, folder);
    allocator->Free(chosen);
  }
  allocator->Release();
}

UINT launch_command(const char* command, const char* parameters) {
  char line[LAUNCH_SIZE];
  if (strlen(command) + 1 + strlen(parameters) >= LAUNCH_SIZE) return 0;
  wsprintfA(line, parameters[0] ? "%s %s" : "%s", command, parameters);
  return WinExec(line, SW_SHOWNORMAL);
}

bool run_archiver(RunContext& ctx) {
  char value[COMMAND_SIZE] = {};
  LONG size = COMMAND_VALUE_LIMIT;
  if (GetKeyState(VK_SHIFT) >= 0 &&
      RegQueryValueA(HKEY_CLASSES_ROOT, ARCHIVER_COMMAND_KEY, value, &size) == ERROR_SUCCESS) {
    // The registered program up to its first blank, then the quoted path.
    // Formed in a buffer with room for the longest of both, so a long
    // program and a long path are never cut.
    size_t program = 0;
    while (value[program] && value[program] != ' ') ++program;
    char command[LAUNCH_SIZE];
    memcpy(command, value, program);
    command[program] = ' ';
    wsprintfA(command + program + 1, QUOTED_PATH_FORMAT, ctx.self_path);
    const uint32_t flags = sfx_header().flags;
    int length = static_cast<int>(strlen(command));
    if ((flags & SFX_SPANNED) && !(flags & SFX_SPAN_EXE) && length >= 5) memcpy(command + length - 4, "zip", 3);
    return launch_command(command, "") != 0;
  }
  show_text(static_cast<HWND>(ctx.ui.main_window), message_text(ctx.messages, MSG_ARCHIVER_NOT_FOUND));
  return false;
}

void show_help(RunContext& ctx) {
  char text[HELP_SIZE];
  const char* name = file_name_part(ctx.self_path);
  // A name so long that the text would not fit is left out rather than cut.
  if (strlen(message_format<const char*>(ctx.messages, MSG_HELP)) + strlen(name) >= HELP_SIZE)
    name = message_text(ctx.messages, MSG_THIS_FILE);
  format_message(text, sizeof text, ctx.messages, MSG_HELP, name);
  // Without the archiver's button the last paragraph, which names zip
  // programs, goes too.
  if (sfx_header().flags & SFX_NO_ARCHIVER_BUTTON)
    for (char* p = text; *p; ++p)
      if (p[0] == '\n' && p[1] == '\n') {
        *p = 0;
        break;
      }
  show_text(static_cast<HWND>(ctx.ui.main_window), text);
}

void show_about(RunContext& ctx, HWND dialog) { show_text(dialog, message_text(ctx.messages, MSG_ABOUT)); }
