// Helpers shared by the dialogs.
#pragma once

#include <windows.h>

struct RunContext;

// Sets a control's text, which may be UTF-8 (see wide_text.h).
void set_item_text(HWND dialog, int id, const char* text);
// Centres a dialog on the screen without activating it.
void centre_dialog(HWND dialog);
// The session a dialog was opened for: its creation parameter, kept in the
// dialog's user data from WM_INITDIALOG on (null before, as for the
// WM_SETFONT that comes first).
RunContext* dialog_session(HWND dialog, UINT message, LPARAM lparam);
