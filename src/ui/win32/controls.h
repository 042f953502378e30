// Control ids of the dialog templates.
#pragma once

constexpr int IDC_INTRO = 101;
constexpr int IDC_OVERWRITE = 102;
constexpr int IDC_HELP_BUTTON = 104;
constexpr int IDC_FOLDER_LABEL = 105;
constexpr int IDC_FOLDER = 106;
constexpr int IDC_STATUS = 109;
constexpr int IDC_UNUSED_CHECK = 111;
constexpr int IDC_ABOUT = 112;
constexpr int IDC_RUN_ARCHIVER = 113;
constexpr int IDC_BROWSE = 115;
constexpr int IDC_METER = 201;
constexpr int IDC_PASSWORD_TEXT = 401;
constexpr int IDC_PASSWORD = 402;
// The licence dialog's text follows its buttons, IDOK and IDCANCEL.
constexpr int IDC_LICENSE = 3;

constexpr char METER_CLASS[] = "Meter";
