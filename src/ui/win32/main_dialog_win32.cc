// The main dialog, run from the template stored with the messages.
#include <windows.h>

#include <cstring>

#include "resources/literals.h"
#include "resources/messages.h"
#include "resources/store_layout.h"
#include "startup/run_context.h"
#include "ui/front_end.h"
#include "ui/win32/controls.h"

namespace {

constexpr size_t INTRO_NAME_LIMIT = 24;

RunContext* dialog_context;

const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path + (*path ? 1 : 0); *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

void centre_on_screen(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void initialise(RunContext& ctx, HWND dialog) {
  centre_on_screen(dialog);
  const char* name = file_name_of(ctx.self_path);
  char text[300];
  wsprintfA(text, message_text(ctx, MSG_INTRO), lstrlenA(name) <= static_cast<int>(INTRO_NAME_LIMIT) ? name : message_text(ctx, MSG_THIS_FILE));
  SetDlgItemTextA(dialog, IDC_INTRO, text);
  wsprintfA(text, "%s - %s", PROGRAM_TITLE, name);
  SetWindowTextA(dialog, text);
  SetDlgItemTextA(dialog, IDC_FOLDER, ctx.target_folder);
  ctx.main_window = dialog;
  SetForegroundWindow(dialog);
}

INT_PTR CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  RunContext& ctx = *dialog_context;
  switch (message) {
    case WM_INITDIALOG:
      initialise(ctx, dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDCANCEL || wparam == IDOK) EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK meter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void register_front_end_classes(RunContext& ctx) {
  WNDCLASSA meter = {};
  meter.style = CS_HREDRAW | CS_VREDRAW;
  meter.lpfnWndProc = meter_proc;
  meter.cbWndExtra = 4;
  meter.hInstance = static_cast<HINSTANCE>(ctx.instance);
  meter.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  meter.lpszClassName = METER_CLASS;
  RegisterClassA(&meter);
}

void run_main_dialog(RunContext& ctx) {
  // The dialog runs from a copy; the stored template is shorter than the
  // copy, and the zero bytes behind it in the store come along.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MAIN_TEMPLATE_COPY_SIZE);
  void* locked = copy ? GlobalLock(copy) : nullptr;
  if (!locked) {
    if (copy) GlobalFree(copy);
    return;
  }
  memcpy(locked, message_text(ctx, MAIN_DIALOG_TEMPLATE), MAIN_TEMPLATE_COPY_SIZE);
  dialog_context = &ctx;
  DialogBoxIndirectParamA(static_cast<HINSTANCE>(ctx.instance), static_cast<LPCDLGTEMPLATEA>(locked), nullptr,
                          main_dialog_proc, 0);
  GlobalUnlock(copy);
  GlobalFree(copy);
}
