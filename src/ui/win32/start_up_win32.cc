// What the dialogs need of Windows before the session starts and after it
// ends: the dialog font for far-east code pages, the cursors, the shell's
// folder browser (looked up, since Windows NT 3.x has none), and the check
// that the system is one the dialogs run on.
#include <windows.h>

#include <cstring>

#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/run_context.h"

namespace {

bool is_far_east_code_page(UINT page) {
  return page == 874 || page == 932 || page == 936 || page == 949 || page == 950;
}

}  // namespace

void prepare_front_end(RunContext& ctx) {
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
    ctx.ui.use_dialog_font = 1;
    ctx.ui.dialog_font = CreateFontIndirectA(&font);
  }
  ctx.ui.wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
  ctx.ui.arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
  ctx.ui.instance = GetModuleHandleA(nullptr);
  HMODULE shell = LoadLibraryA(SHELL_LIBRARY);
  ctx.ui.shell_module = shell;
  if (shell) {
    ctx.ui.browse_for_folder = reinterpret_cast<void*>(GetProcAddress(shell, SHELL_BROWSE_FOR_FOLDER));
    ctx.ui.get_malloc = reinterpret_cast<void*>(GetProcAddress(shell, SHELL_GET_MALLOC));
    ctx.ui.path_from_idlist = reinterpret_cast<void*>(GetProcAddress(shell, SHELL_PATH_FROM_IDLIST));
  }
}

// Windows 95 and NT 4 onwards have the new shell; NT 3.x runs without the
// Browse button, and Windows 3.x with Win32s not at all.
bool system_is_supported(RunContext& ctx) {
  const DWORD version = GetVersion();
  const DWORD major = version & 0xFF;
  ctx.ui.new_shell = major >= 4;
  if ((version & 0x80000000u) && major < 4) {
    MessageBoxA(nullptr, message_text(ctx.messages, MSG_NEEDS_WINDOWS_95), PROGRAM_TITLE, MB_OK);
    return false;
  }
  return true;
}

void show_busy(RunContext& ctx, bool busy) {
  SetCursor(static_cast<HCURSOR>(busy ? ctx.ui.wait_cursor : ctx.ui.arrow_cursor));
}

void release_front_end(RunContext& ctx) {
  if (ctx.ui.shell_module) FreeLibrary(static_cast<HMODULE>(ctx.ui.shell_module));
}
