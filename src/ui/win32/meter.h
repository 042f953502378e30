// The progress meter control, window class "Meter".
#pragma once

#include <windows.h>

constexpr UINT MTR_SETRANGE = WM_USER;
constexpr UINT MTR_GETRANGE = WM_USER + 1;
constexpr UINT MTR_SETPOS = WM_USER + 2;
constexpr UINT MTR_GETPOS = WM_USER + 3;

void meter_register_class();
LRESULT CALLBACK meter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Creates the meter's font and selects it; returns the font it replaced.
HGDIOBJ select_meter_font(HDC dc);
void restore_font(HDC dc, HGDIOBJ previous);
