// What the dialogs need of Windows before the session starts and after it
// ends: the dialog font for far-east code pages, the cursors, the shell's
// folder browser (looked up, since Windows NT 3.x has none), and the check
// that the system is one the dialogs run on.
#include <windows.h>

#include <cstring>

#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "ui/win32/dialogs.h"

namespace {

bool is_far_east_code_page(UINT page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
}

DialogState dialogs;

}  // namespace

DialogState& dialog_state() { return dialogs; }

void prepare_front_end(RunContext&) {
  if (is_far_east_code_page(GetACP())) {
    LOGFONTA font = {};
    font.lfHeight = 14;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    static_assert(sizeof DIALOG_FONT_FACE <= sizeof font.lfFaceName, "the face name fits");
    memcpy(font.lfFaceName, DIALOG_FONT_FACE, sizeof DIALOG_FONT_FACE);
    dialog_state().font = CreateFontIndirectA(&font);
  }
  dialog_state().wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
  dialog_state().arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
  dialog_state().instance = GetModuleHandleA(nullptr);
  HMODULE shell = LoadLibraryA(SHELL_LIBRARY);
  dialog_state().shell_module = shell;
  if (shell) {
    dialog_state().browse_for_folder = reinterpret_cast<void*>(GetProcAddress(shell, SHELL_BROWSE_FOR_FOLDER));
    dialog_state().get_malloc = reinterpret_cast<void*>(GetProcAddress(shell, SHELL_GET_MALLOC));
    dialog_state().path_from_idlist = reinterpret_cast<void*>(
        GetProcAddress(shell, has_wide_functions() ? SHELL_PATH_FROM_IDLIST_WIDE : SHELL_PATH_FROM_IDLIST));
  }
}

// Windows 95 and NT 4 onwards have the new shell; NT 3.x runs without the
// Browse button, and Windows 3.x with Win32s not at all.
bool system_is_supported(RunContext& ctx) {
  const DWORD version = GetVersion();
  const DWORD major = version & 0xFF;
  dialog_state().new_shell = major >= 4;
  if ((version & 0x80000000u) && major < 4) {
    MessageBoxA(nullptr, message_text(ctx.messages, MSG_NEEDS_WINDOWS_95), PROGRAM_TITLE, MB_OK);
    return false;
  }
  return true;
}

void show_busy(RunContext&, bool busy) { SetCursor(busy ? dialog_state().wait_cursor : dialog_state().arrow_cursor); }

void release_front_end(RunContext& ctx) {
  remove_temp_target(ctx);
  if (dialog_state().shell_module) FreeLibrary(dialog_state().shell_module);
}
