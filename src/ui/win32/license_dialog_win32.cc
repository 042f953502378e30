// The licence in a dialog of its own: a read-only edit control that
// scrolls, with Accept and Decline. A message box grows with its text, past
// the screen's edge for a long licence; this dialog takes the screen's work
// area instead.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "resources/resource_data.h"
#include "session/run_context.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialogs.h"

namespace {

// Where the text and the two buttons go, in dialog units: each edge from
// the client area's left or top edge where not negative, else from its
// right or bottom edge. The buttons stand in a row at the bottom right.
constexpr int PLACED = 3;
constexpr int8_t PLACES[PLACED][4] = {
    {-112, -20, -62, -6},  // Accept
    {-56, -20, -6, -6},    // Decline
    {6, 6, -6, -26},       // the text
};

// The dialog takes the screen's work area, as a maximized window would.
void lay_out(HWND dialog) {
  RECT area;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
  RECT client;
  GetClientRect(dialog, &client);
  for (int i = 0; i < PLACED; ++i) {
    const int8_t* place = PLACES[i];
    RECT r = {place[0], place[1], place[2], place[3]};
    MapDialogRect(dialog, &r);
    // RECT is its four edges in a row: left, top, right, bottom. The client
    // area's right and bottom edges are its width and height.
    for (int edge = 0; edge < 4; ++edge)
      if (place[edge] < 0) (&r.left)[edge] += (&client.left)[edge | 2];
    static_assert(IDOK == 1 && IDCANCEL == 2 && IDC_LICENSE == 3, "the controls' ids follow their places");
    MoveWindow(GetDlgItem(dialog, i + 1), r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  }
}

// The licence in UTF-16 with CR LF line ends, which a multi-line edit
// control needs, in memory of its own; null where there are no wide
// functions or no memory. The text is converted into the upper half and
// spread from the start: each character read gives at most two, so what is
// written never reaches what is still to be read.
WCHAR* wide_license(const char* text) {
  const int size = to_wide(text, nullptr, 0);
  WCHAR* wide = size ? static_cast<WCHAR*>(allocate_zeroed(2 * sizeof(WCHAR) * static_cast<size_t>(size))) : nullptr;
  if (!wide) return nullptr;
  const WCHAR* from = wide + size;
  to_wide(text, wide + size, size);
  WCHAR* to = wide;
  for (WCHAR last = 0; *from; last = *from++) {
    if (*from == L'\n' && last != L'\r') *to++ = L'\r';
    *to++ = *from;
  }
  *to = 0;
  return wide;
}

void show_text(RunContext& ctx, HWND dialog) {
  // The template's caption is the program's title.
  if (ctx.config.title_text[0]) set_window_text(dialog, ctx.config.title_text);
  if (WCHAR* wide = wide_license(ctx.config.license)) {
    SetDlgItemTextW(dialog, IDC_LICENSE, wide);
    release_memory(wide);
  } else {
    SetDlgItemTextA(dialog, IDC_LICENSE, ctx.config.license);
  }
}

// The focus starts on Accept, the first control: on the text, the edit
// control would show it all selected.
INT_PTR CALLBACK license_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  RunContext* session = dialog_session(dialog, message, lparam);
  if (!session) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      lay_out(dialog);
      show_text(*session, dialog);
      SetForegroundWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      // Accept or Decline, clicked or given by Enter or Escape.
      if (wparam - IDOK > IDCANCEL - IDOK) return FALSE;
      EndDialog(dialog, wparam == IDOK ? ANSWER_YES : ANSWER_NO);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// A dialog that cannot be created (-1 or 0) is no answer.
int ask_license_dialog(RunContext& ctx) {
  uint8_t* templates = decoded_dialog_templates(ctx);
  const INT_PTR result = DialogBoxIndirectParamA(dialog_state().instance,
                                                 reinterpret_cast<LPCDLGTEMPLATEA>(templates + LICENSE_TEMPLATE_OFFSET),
                                                 nullptr, license_dialog_proc, reinterpret_cast<LPARAM>(&ctx));
  release_memory(templates);
  return result > 0 ? static_cast<int>(result) : ANSWER_NONE;
}
