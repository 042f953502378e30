// What the dialogs share: what they hold of Windows, and helpers.
#pragma once

#include <windows.h>

#include <cstdint>

struct RunContext;

// Taken by prepare_front_end and system_is_supported, let go of by
// release_front_end. Kept here rather than in the session, which the
// console stub and every worker carry too.
struct DialogState {
  HINSTANCE instance;
  // The font of the far-east code pages, or null elsewhere.
  HFONT font;
  HCURSOR wait_cursor;
  HCURSOR arrow_cursor;
  // The shell's folder browser, looked up: Windows NT 3.x has none.
  HMODULE shell_module;
  void* browse_for_folder;
  void* get_malloc;
  void* path_from_idlist;
  bool new_shell;
  // The main dialog's timer that shows the meter late for a small archive.
  UINT_PTR meter_timer;
};
// A function rather than a variable declared here: a global declared in a
// header is one the checks cannot tell is initialised before it is used.
DialogState& dialog_state();

// Sets a window's or a control's text, which may be UTF-8 (see wide_text.h).
void set_window_text(HWND window, const char* text);
void set_item_text(HWND dialog, int id, const char* text);
// The password and licence dialog templates, decoded into memory that the
// caller releases; the run ends, as for a damaged image, when they cannot be
// had.
uint8_t* decoded_dialog_templates(RunContext& ctx);
// Shows the licence in its dialog: ANSWER_YES when accepted, ANSWER_NO when
// declined, ANSWER_NONE when the dialog could not be shown.
int ask_license_dialog(RunContext& ctx);
// Centres a dialog on the screen without activating it.
void centre_dialog(HWND dialog);
// The session a dialog was opened for: its creation parameter, kept in the
// dialog's user data from WM_INITDIALOG on (null before, as for the
// WM_SETFONT that comes first).
RunContext* dialog_session(HWND dialog, UINT message, LPARAM lparam);
// An installer's temporary folder (SFX_TEMP_FOLDER), unless /AUTO named a
// folder: made new, it becomes the target, unpacked into without a question;
// the run ends, saying so, when none can be made. Once the program is done
// it is removed with all in it, or named where it cannot be.
void make_temp_target(RunContext& ctx);
void remove_temp_target(RunContext& ctx);
