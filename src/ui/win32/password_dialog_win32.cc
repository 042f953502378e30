// The password dialog, decoded from its stored template each time it is
// shown. The typed text stays in `password` until the next accepted dialog
// replaces it; its memory is wiped whenever it is given back.
#include <windows.h>

#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/resource_store.h"
#include "resources/store_layout.h"
#include "session/front_end.h"
#include "session/password.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialogs.h"

namespace {

constexpr int PASSWORD_BUFFER = 256;
constexpr int PASSWORD_READ_LIMIT = 255;  // 254 characters and the terminator

void accept(RunContext& ctx, HWND dialog) {
  char text[PASSWORD_BUFFER];
  GetDlgItemTextA(dialog, IDC_PASSWORD, text, PASSWORD_READ_LIMIT);
  if (!text[0]) return;
  if (keep_password(ctx, text, sizeof text)) EndDialog(dialog, 1);
}

INT_PTR CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  RunContext* session = dialog_session(dialog, message, lparam);
  if (!session) return FALSE;
  RunContext& ctx = *session;
  switch (message) {
    case WM_INITDIALOG:
      if (dialog_state().font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_state().font), TRUE);
      centre_dialog(dialog);
      return TRUE;
    case WM_SETFONT:
      if (dialog_state().font)
        if (HWND field = GetDlgItem(dialog, IDC_PASSWORD))
          SendMessageA(field, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_state().font), TRUE);
      return FALSE;
    case WM_COMMAND:
      if (wparam == IDOK) accept(ctx, dialog);
      if (wparam == IDCANCEL) EndDialog(dialog, 0);
      return wparam == IDOK || wparam == IDCANCEL;
  }
  return FALSE;
}

}  // namespace

bool ask_password(RunContext& ctx) {
  if (!ctx.config.archive_encrypted) return true;
  uint8_t* decoded = decoded_dialog_templates(ctx);
  // A dialog that cannot be created (-1) counts as Cancel.
  const INT_PTR result = DialogBoxIndirectParamA(dialog_state().instance, reinterpret_cast<LPCDLGTEMPLATEA>(decoded),
                                                 static_cast<HWND>(ctx.ui.main_window), password_dialog_proc,
                                                 reinterpret_cast<LPARAM>(&ctx));
  release_memory(decoded);
  return result == 1;
}
