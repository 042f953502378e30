// Texts that are not numbered messages: those needed before the message
// catalogue exists, and names that are not meant for the user.
#pragma once

constexpr char PROGRAM_TITLE[] = "Tovrin Self-Extractor";
constexpr char HEADER_CORRUPT_TEXT[] =
    "Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
constexpr char NOT_ENOUGH_MEMORY_TEXT[] = "not enough memory";
constexpr char NO_MEMORY_FOR_RESOURCES_TEXT[] = "no memory for resources";
constexpr char READ_ERROR_SUFFIX[] = " <%d>";
constexpr char SHELL_LIBRARY[] = "Shell32.dll";
constexpr char SHELL_BROWSE_FOR_FOLDER[] = "SHBrowseForFolder";
constexpr char SHELL_GET_MALLOC[] = "SHGetMalloc";
constexpr char SHELL_PATH_FROM_IDLIST[] = "SHGetPathFromIDList";
constexpr char DISK_LABEL_PREFIX[] = "PKBACK#";
constexpr char SEGMENT_EXTENSION_EXE[] = ".EXE";
constexpr char SEGMENT_EXTENSION_ZIP[] = ".ZIP";
