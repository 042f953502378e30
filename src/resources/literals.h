// Texts that are not numbered messages. Every other text the Windows stub
// shows is in the catalogue (resources/messages.txt); the console's own
// texts are in ui/console/console_texts.h.
#pragma once

// What the user reads before the catalogue is decoded: the title every box
// carries, and the report of a catalogue that would not decode.
inline constexpr char PROGRAM_TITLE[] = "Tovrin Self-Extractor";
inline constexpr char HEADER_CORRUPT_TEXT[] =
    "Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// Not meant for the user as words: format pieces that join texts, and the
// names of libraries, functions, keys, variables, fonts and file name parts.
inline constexpr char READ_ERROR_SUFFIX[] = " <%d>";
inline constexpr char SHELL_LIBRARY[] = "Shell32.dll";
inline constexpr char SHELL_BROWSE_FOR_FOLDER[] = "SHBrowseForFolder";
inline constexpr char SHELL_GET_MALLOC[] = "SHGetMalloc";
inline constexpr char SHELL_PATH_FROM_IDLIST[] = "SHGetPathFromIDList";
inline constexpr char SHELL_PATH_FROM_IDLIST_WIDE[] = "SHGetPathFromIDListW";
inline constexpr char DISK_LABEL_PREFIX[] = "PKBACK#";
inline constexpr char SEGMENT_EXTENSION_EXE[] = ".EXE";
inline constexpr char SEGMENT_EXTENSION_ZIP[] = ".ZIP";
inline constexpr char ENV_TMP[] = "TMP";
inline constexpr char ENV_TEMP[] = "TEMP";
inline constexpr char CURRENT_FOLDER_MARK[] = ".";
inline constexpr char DIALOG_TITLE_FORMAT[] = "%s - %s";
inline constexpr char QUOTED_PATH_FORMAT[] = "\"%s\"";
inline constexpr char ARCHIVER_COMMAND_KEY[] = "tovrin\\shell\\open\\command";
inline constexpr char METER_FONT_FACE[] = "MS Sans Serif";
inline constexpr char METER_MEASURE_TEXT[] = "X";
inline constexpr char DIALOG_FONT_FACE[] = "Helv";
// The environment variable that gives the command run after unpacking the
// target folder's absolute path.
inline constexpr char TARGET_VARIABLE[] = "TOVRIN_TARGET";
// Beside it in the console build, by the names makeself's archives give
// them: the folder the user started the program in, and the one that holds
// the program's file.
inline constexpr char USER_FOLDER_VARIABLE[] = "USER_PWD";
inline constexpr char ARCHIVE_FOLDER_VARIABLE[] = "ARCHIVE_DIR";
