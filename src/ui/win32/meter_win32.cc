// The meter: a bar filled in the highlight colour up to the position, with
// the progress text centred on it in the opposite colours, so the text
// changes colour where the filled part ends.
#include <cstring>

#include "extract/entry_output.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "session/run_context.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/meter.h"

namespace {

// Two 16-bit values, each in a long of the window's extra bytes.
constexpr int RANGE_WORD = 0;
// The range sits at offset 0 and the position at offset 4, in the eight extra bytes that
// meter_register_class asks for.
constexpr int POSITION_WORD = 4;
constexpr int INITIAL_RANGE = 100;
constexpr int INITIAL_POSITION = 50;
constexpr int METER_TEXT_SIZE = 100;
constexpr int METER_FONT_POINTS = 6;

// Only the low 16 bits are kept. The meter repaints at once, since extraction runs inside the
// dialog's command handler and no other paint would come in time.
void store_word(HWND window, int offset, WPARAM value) {
  SetWindowLongA(window, offset, static_cast<WORD>(value));
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

// The text names the entry, whose name may be UTF-8.
void draw_text(HDC dc, int x, int y, const RECT& clip, const char* text) {
  WCHAR wide[WIDE_TEXT_CAPACITY];
  // A nonzero size from to_wide counts the terminator, hence size - 1. Zero means no conversion,
  // and the bytes are drawn as ANSI instead.
  if (const int size = to_wide(text, wide)) {
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, wide, size - 1, nullptr);
  } else {
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, text, strlen(text), nullptr);
  }
}

void paint(HWND window) {
  int range = static_cast<WORD>(GetWindowLongA(window, RANGE_WORD));
  int position = static_cast<WORD>(GetWindowLongA(window, POSITION_WORD));
  // A zero range would divide by zero below, so it is drawn as an empty bar.
  if (range == 0) {
    range = 1;
    position = 0;
  }
  // The meter lives on the main dialog, which carries the session.
  char text[METER_TEXT_SIZE] = {};
  // Message 0 only reads the dialog's user data, which is null before WM_INITDIALOG; the text then
  // stays empty.
  if (RunContext* session = dialog_session(GetParent(window), 0, 0)) format_progress_text(*session, text, sizeof text);

  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  HGDIOBJ previous = select_meter_font(dc);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  RECT client;
  GetClientRect(window, &client);
  // For example, a 200-pixel client with position 25 of range 100 fills 200 * 25 / 100 = 50
  // pixels.
  RECT filled = {0, 0, client.right * position / range, client.bottom};
  SIZE extent = {};
  const int x = client.right / 2;
  int y = 0;
  // The height of one measured character places the text a quarter of the spare height down: a
  // bottom of 20 and a height of 12 give y = 2.
  if (GetTextExtentPoint32A(dc, METER_MEASURE_TEXT, 1, &extent)) {
    y = (client.bottom - extent.cy) >> 2;
    draw_text(dc, x, y, filled, text);
  }
  // The same text is drawn again with the colours swapped. ETO_CLIPPED keeps each pass inside its
  // own rectangle, so the colour changes at filled.right.
  RECT rest = {filled.right, 0, client.right, client.bottom};
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  draw_text(dc, x, y, rest, text);
  restore_font(dc, previous);
  EndPaint(window, &ps);
}

}  // namespace

HGDIOBJ select_meter_font(HDC dc) {
  LOGFONTA description = {};
  // A negative height asks for that character height. At 96 pixels per inch, 96 * -6 / 72 gives
  // -8.
  description.lfHeight = GetDeviceCaps(dc, LOGPIXELSY) * -METER_FONT_POINTS / 72;
  description.lfCharSet = SHIFTJIS_CHARSET;
  static_assert(sizeof METER_FONT_FACE <= sizeof description.lfFaceName, "the face name fits LOGFONT");
  memcpy(description.lfFaceName, METER_FONT_FACE, sizeof METER_FONT_FACE);
  HFONT font = CreateFontIndirectA(&description);
  return font ? SelectObject(dc, font) : nullptr;
}

void restore_font(HDC dc, HGDIOBJ previous) {
  // SelectObject hands back the meter's own font, which is deleted here. When font creation
  // failed, previous is null and nothing happens.
  if (previous) DeleteObject(SelectObject(dc, previous));
}

LRESULT CALLBACK meter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case MTR_SETRANGE:
      store_word(window, RANGE_WORD, wparam);
      return 0;
    case MTR_GETRANGE:
      return static_cast<WORD>(GetWindowLongA(window, RANGE_WORD));
    case MTR_SETPOS:
      store_word(window, POSITION_WORD, wparam);
      return 0;
    case MTR_GETPOS:
      return static_cast<WORD>(GetWindowLongA(window, POSITION_WORD));
    case WM_CREATE:
      SendMessageA(window, MTR_SETRANGE, INITIAL_RANGE, 0);
      SendMessageA(window, MTR_SETPOS, INITIAL_POSITION, 0);
      return 0;
    case WM_GETDLGCODE:
      // Answering DLGC_STATIC makes the dialog treat the meter like a static control.
      return DLGC_STATIC;
    case WM_PAINT:
      paint(window);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void meter_register_class() {
  WNDCLASSA meter = {};
  meter.style = CS_HREDRAW | CS_VREDRAW;
  meter.lpfnWndProc = meter_proc;
  meter.cbWndExtra = 8;
  meter.hInstance = dialog_state().instance;
  meter.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  meter.lpszClassName = METER_CLASS;
  RegisterClassA(&meter);
}
