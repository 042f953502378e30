// The main dialog, run from the template stored with the messages. Unzip
// runs the extraction synchronously inside the command handler; the abort
// poll keeps the window painting meanwhile.
#include <windows.h>

#include <cstring>

#include "extract/entry_output.h"
#include "extract/walker.h"
#include "format/little_endian.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "resources/resource_data.h"
#include "resources/resource_store.h"
#include "resources/store_layout.h"
#include "session/front_end.h"
#include "session/process_result.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"
#include "startup/default_folder.h"
#include "startup/dialog_setup.h"
#include "startup/stub_main.h"
#include "ui/win32/companions.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/meter.h"

namespace {

constexpr int IDT_METER = 69;
constexpr UINT METER_TIMER_PERIOD = 500;
constexpr int32_t QUICK_ARCHIVE_END = 0x80000;  // the meter waits for the timer below this
constexpr int TEXT_SIZE = 300;

void set_control_visible(HWND dialog, int id, bool visible) {
  if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void initialise(RunContext& ctx, HWND dialog) {
  if (dialog_state().font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_state().font), TRUE);
  centre_dialog(dialog);
  if (!dialog_state().browse_for_folder || !dialog_state().get_malloc || !dialog_state().path_from_idlist ||
      !dialog_state().new_shell)
    DestroyWindow(GetDlgItem(dialog, IDC_BROWSE));
  if (sfx_header().flags & SFX_NO_ARCHIVER_BUTTON) DestroyWindow(GetDlgItem(dialog, IDC_RUN_ARCHIVER));
  SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, ctx.config.overwrite_all ? BST_CHECKED : BST_UNCHECKED, 0);
  set_control_visible(dialog, IDC_METER, false);
  ctx.ui.busy = false;

  char text[TEXT_SIZE];
  format_intro_text(ctx, text, sizeof text);
  SetDlgItemTextA(dialog, IDC_INTRO, text);
  wsprintfA(text, DIALOG_TITLE_FORMAT, PROGRAM_TITLE, file_name_part(ctx.self_path));
  SetWindowTextA(dialog, text);
  if (sfx_header().flags & SFX_DIALOG_TITLE)
    SetWindowTextA(dialog, ctx.config.title_text[0] ? ctx.config.title_text : message_text(ctx.messages, MSG_SETUP));

  SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, PATH_CAPACITY - 1, 0);
  offer_target_folder(ctx);
  set_item_text(dialog, IDC_FOLDER, ctx.config.target_folder);
  ctx.ui.main_window = dialog;
  set_control_visible(dialog, IDC_UNUSED_CHECK, false);
  SetDlgItemTextA(dialog, IDC_STATUS, "");
  if (ctx.config.auto_mode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
}

// Ending a dialog hides it, and Wine waits up to two seconds for a window
// manager to withdraw a hidden window, where there is none. When nothing is
// to follow the dialog, the program ends with it still on the screen: the
// process takes its windows along, on Windows as under Wine.
void close_main_dialog(RunContext& ctx, HWND dialog) {
  if (!(ctx.output.unpacked && ctx.config.run_command)) end_program(ctx);
  EndDialog(dialog, 1);
}

// On the NT family the field is read in UTF-8, whatever letters it holds,
// and no byte of it is part of a double-byte character; false when the
// folder is too long for the path in UTF-8. The Windows 95 family reads it
// in the ANSI code page: a folder offered in UTF-8 was set as its bytes, and
// comes back as they were.
bool read_folder_field(RunContext& ctx, HWND dialog) {
  if (has_wide_functions()) {
    WCHAR wide[PATH_CAPACITY];
    GetDlgItemTextW(dialog, IDC_FOLDER, wide, PATH_CAPACITY);
    return from_wide(wide, ctx.config.target_folder, PATH_CAPACITY);
  }
  GetDlgItemTextA(dialog, IDC_FOLDER, ctx.config.target_folder, PATH_CAPACITY);
  return true;
}

void refuse_folder(HWND dialog, const char* text) { MessageBoxA(dialog, text, PROGRAM_TITLE, MB_ICONERROR); }

// Takes the folder from its field; false, once the user has been told why,
// when it cannot be the target.
bool accept_folder(RunContext& ctx, HWND dialog) {
  if (!read_folder_field(ctx, dialog)) {
    refuse_folder(dialog, message_text(ctx.messages, MSG_FOLDER_TOO_LONG));
  } else if (!ctx.config.target_folder[0]) {
    refuse_folder(dialog, message_text(ctx.messages, MSG_NO_FOLDER));
  } else if (!has_wide_functions() && path_has_dbcs_separator(ctx.config.target_folder)) {
    refuse_folder(dialog, message_text(ctx.messages, MSG_DBCS_FOLDER));
  } else {
    return true;
  }
  return false;
}

// Readies the meter for a run, and shows it at once unless the archive is
// small enough to be done before it is worth showing: then the timer shows
// it, if the run lasts. The meter's control, or null.
HWND start_meter(RunContext& ctx, HWND dialog) {
  HWND meter = GetDlgItem(dialog, IDC_METER);
  ctx.ui.meter_visible = false;
  if (meter) {
    SendMessageA(meter, MTR_SETPOS, 0, 0);
    SendMessageA(meter, MTR_SETRANGE, 100, 0);
    dialog_state().meter_timer = 0;
    if (static_cast<int32_t>(sfx_header().end_record_offset) < QUICK_ARCHIVE_END && !(sfx_header().flags & SFX_SPANNED))
      dialog_state().meter_timer = SetTimer(dialog, IDT_METER, METER_TIMER_PERIOD, nullptr);
    if (!dialog_state().meter_timer) {
      set_control_visible(dialog, IDC_STATUS, false);
      ShowWindow(meter, SW_SHOW);
      ctx.ui.meter_visible = true;
    }
  }
  return meter;
}

// The run is over: the meter goes full, then away.
void stop_meter(RunContext& ctx, HWND dialog, HWND meter) {
  if (dialog_state().meter_timer) KillTimer(dialog, IDT_METER);
  dialog_state().meter_timer = 0;
  SendDlgItemMessageA(dialog, IDC_METER, MTR_SETPOS, 100, 0);
  InvalidateRect(dialog, nullptr, FALSE);
  UpdateWindow(dialog);
  if (meter && ctx.ui.meter_visible) ShowWindow(meter, SW_HIDE);
  InvalidateRect(dialog, nullptr, FALSE);
  UpdateWindow(dialog);
}

// What the run ended with, in the status line: an escape closes the dialog;
// success is told in a box, or, where the command or the automatic mode
// follows, by closing the dialog. Its buffer would keep GCC from inlining
// it, and then the folder's read, into unzip: 64 bytes more.
[[gnu::always_inline]] inline void report_unzip(RunContext& ctx, HWND dialog, int result) {
  SetDlgItemTextA(dialog, IDC_STATUS, "");
  if (result != 0) {
    SetDlgItemTextA(dialog, IDC_STATUS, message_text(ctx.messages, MSG_UNZIP_ABORTED));
    ctx.result = result_of_escape(result);
    close_main_dialog(ctx, dialog);
    return;
  }
  char text[TEXT_SIZE];
  format_message(text, sizeof text, ctx.messages, MSG_FILES_UNZIPPED, static_cast<int>(ctx.output.files_written));
  SetDlgItemTextA(dialog, IDC_STATUS, text);
  ctx.output.unpacked = true;
  // The command follows once the dialog has closed.
  if (ctx.config.auto_mode || ctx.config.run_command) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  } else {
    MessageBoxA(dialog, text, PROGRAM_TITLE, MB_OK);
  }
}

// The Unzip button: Close becomes the default button, and Unzip stays
// disabled while the run lasts.
void unzip(RunContext& ctx, HWND dialog) {
  HWND unzip_button = GetDlgItem(dialog, IDOK);
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendMessageA(unzip_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EnableWindow(unzip_button, FALSE);
  ctx.config.overwrite_all = SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (accept_folder(ctx, dialog)) {
    SetDlgItemTextA(dialog, IDC_STATUS, "");
    if (ask_password(ctx)) {
      HWND meter = start_meter(ctx, dialog);
      const int result = run_extraction(ctx);
      stop_meter(ctx, dialog, meter);
      report_unzip(ctx, dialog, result);
    }
  }
  EnableWindow(unzip_button, TRUE);
}

// A tick counts only while no box of ours is up; the meter then appears when
// less than a third of the output has been written.
void meter_tick(RunContext& ctx, HWND dialog) {
  if (GetLastActivePopup(dialog) != dialog) return;
  if (dialog_state().meter_timer) KillTimer(dialog, IDT_METER);
  dialog_state().meter_timer = 0;
  HWND meter = GetDlgItem(dialog, IDC_METER);
  if (meter && ctx.ui.busy && ctx.output.bytes_written < sfx_header().total_uncompressed / 3) {
    set_control_visible(dialog, IDC_STATUS, false);
    ctx.ui.meter_visible = true;
    ShowWindow(meter, SW_SHOW);
    InvalidateRect(meter, nullptr, FALSE);
  }
}

INT_PTR CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  RunContext* session = dialog_session(dialog, message, lparam);
  if (!session) return FALSE;
  RunContext& ctx = *session;
  switch (message) {
    case WM_INITDIALOG:
      initialise(ctx, dialog);
      return TRUE;
    case WM_SETFONT:
      // Only the intro and the status line take the font of the far-east
      // code pages.
      if (dialog_state().font) {
        static const int FONT_CONTROLS[] = {IDC_INTRO, IDC_STATUS};
        for (int id : FONT_CONTROLS)
          if (HWND control = GetDlgItem(dialog, id))
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_state().font), TRUE);
      }
      return FALSE;
    case WM_TIMER:
      if (wparam == IDT_METER) meter_tick(ctx, dialog);
      return FALSE;
    case WM_COMMAND:
      switch (wparam) {
        case IDOK:
          unzip(ctx, dialog);
          return TRUE;
        case IDCANCEL:
          close_main_dialog(ctx, dialog);
          return TRUE;
        case IDC_HELP_BUTTON:
          show_help(ctx);
          return TRUE;
        case IDC_ABOUT:
          show_about(ctx, dialog);
          return TRUE;
        case IDC_RUN_ARCHIVER:
          if (run_archiver(ctx)) close_main_dialog(ctx, dialog);
          return TRUE;
        case IDC_BROWSE:
          // The browser opens at the folder the field holds.
          read_folder_field(ctx, dialog);
          browse_for_target(ctx, dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

RunContext* dialog_session(HWND dialog, UINT message, LPARAM lparam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lparam);
  return reinterpret_cast<RunContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void set_window_text(HWND window, const char* text) {
  WCHAR wide[WIDE_TEXT_CAPACITY];
  if (to_wide(text, wide)) {
    SetWindowTextW(window, wide);
  } else {
    SetWindowTextA(window, text);
  }
}

void set_item_text(HWND dialog, int id, const char* text) { set_window_text(GetDlgItem(dialog, id), text); }

uint8_t* decoded_dialog_templates(RunContext& ctx) {
  uint8_t* decoded = static_cast<uint8_t*>(allocate_zeroed(DIALOG_TEMPLATES_SIZE));
  if (!decoded) fatal_report(ctx, message_text(ctx.messages, MSG_NO_MEMORY_FOR_RESOURCES));
  if (!decode_dialog_templates(ctx.inflater, decoded)) {
    release_memory(decoded);
    report_header_corrupt(ctx);
  }
  return decoded;
}

void centre_dialog(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void register_front_end_classes(RunContext&) { meter_register_class(); }

// The dialog only ever unzips.
void list_entry(RunContext&) {}

// In UTF-8, as the other texts of the maker's are shown.
void show_info(RunContext& ctx) { message_box(nullptr, ctx.config.info_text, PROGRAM_TITLE, MB_OK); }

// The status names the entry, whose name may be UTF-8.
void show_status(RunContext& ctx, const char* text) {
  HWND dialog = static_cast<HWND>(ctx.ui.main_window);
  set_item_text(dialog, IDC_STATUS, text);
  if (HWND status = GetDlgItem(dialog, IDC_STATUS)) InvalidateRect(status, nullptr, FALSE);
}

void update_meter(RunContext& ctx, uint16_t percent) {
  HWND dialog = static_cast<HWND>(ctx.ui.main_window);
  HWND meter = GetDlgItem(dialog, IDC_METER);
  if (ctx.ui.meter_visible) SendMessageA(meter, MTR_SETPOS, percent, 0);
  if (meter) InvalidateRect(meter, nullptr, FALSE);
  UpdateWindow(dialog);
}

namespace {

constexpr TemplateControl main_control(int id) {
  for (const TemplateControl& control : MAIN_TEMPLATE_CONTROLS)
    if (control.id == id) return control;
  return {};
}

// Without the archiver's button, each button below it in the column takes
// the slot above it, in the copy the dialog is made from: no slot stays
// empty.
void close_archiver_slot(uint8_t* copy) {
  constexpr TemplateControl ARCHIVER = main_control(IDC_RUN_ARCHIVER);
  constexpr TemplateControl CLOSE = main_control(IDCANCEL);
  constexpr TemplateControl ABOUT = main_control(IDC_ABOUT);
  constexpr TemplateControl HELP = main_control(IDC_HELP_BUTTON);
  static_assert(ARCHIVER.y < CLOSE.y && CLOSE.y < ABOUT.y && ABOUT.y < HELP.y, "the column's order");
  write_u16(copy + CLOSE.y_at, ARCHIVER.y);
  write_u16(copy + ABOUT.y_at, CLOSE.y);
  write_u16(copy + HELP.y_at, ABOUT.y);
}

}  // namespace

void run_main_dialog(RunContext& ctx) {
  make_temp_target(ctx);
  // The dialog runs from a copy; the stored template is shorter than the
  // copy, and the zero bytes behind it in the store come along. Win32 takes
  // a template from any memory, not only from a global block.
  void* copy = allocate_zeroed(MAIN_TEMPLATE_COPY_SIZE);
  if (!copy) {
    ctx.result = RESULT_FAILED;
    return;
  }
  memcpy(copy, main_dialog_template(ctx.messages), MAIN_TEMPLATE_COPY_SIZE);
  if (sfx_header().flags & SFX_NO_ARCHIVER_BUTTON) close_archiver_slot(static_cast<uint8_t*>(copy));
  DialogBoxIndirectParamA(dialog_state().instance, static_cast<LPCDLGTEMPLATEA>(copy), nullptr, main_dialog_proc,
                          reinterpret_cast<LPARAM>(&ctx));
  release_memory(copy);
}
