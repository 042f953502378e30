// Helpers shared by the dialogs.
#pragma once

#include <windows.h>

// Centres a dialog on the screen without activating it.
void centre_dialog(HWND dialog);
