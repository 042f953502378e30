// The abort poll: during a run the dialog's own loop is suspended, so the
// queued window messages are handled here after every write. A click or a
// key press on the dialog becomes the question whether to abort.
#include <windows.h>

#include "resources/literals.h"
#include "resources/messages.h"
#include "session/front_end.h"
#include "session/run_context.h"
#include "ui/win32/dialogs.h"

namespace {

bool is_on_dialog(const RunContext& ctx, HWND target) {
  HWND dialog = static_cast<HWND>(ctx.ui.main_window);
  return target == dialog || GetParent(target) == dialog;
}

}  // namespace

bool poll_for_abort(RunContext& ctx) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(dialog_state().wait_cursor);
        continue;
      case WM_CHAR:
        if (!(msg.lParam & 0x80000000)) continue;
        [[fallthrough]];
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_VKEYTOITEM:
        if (!is_on_dialog(ctx, msg.hwnd)) continue;
        return MessageBoxA(static_cast<HWND>(ctx.ui.main_window), message_text(ctx.messages, MSG_ABORT_QUESTION),
                           PROGRAM_TITLE, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
      default:
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
  }
  return false;
}
