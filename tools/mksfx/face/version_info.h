// The version information Explorer shows among a program's properties: a
// VS_VERSIONINFO resource with its fixed numbers, one table of strings in
// UTF-16 for US English (0409, code page 04B0, Unicode) and the translation
// that points at it.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_input.h"

struct VersionInfo {
  // In UTF-8 as given; an empty one is left out.
  std::string product, version, company, description, copyright;
  uint16_t numbers[4] = {};  // of `version`, for the fixed file and product versions
};

// Takes the value of one --version-info, KEY=VALUE. Throws UsageError for an
// unknown key, an empty value, or a version other than one to four numbers
// (1.2.3.4) each up to 65,535.
void take_version_field(VersionInfo& info, const std::string& key_and_value);

// Throws UsageError where a text is not UTF-8 or all of them pass the 64 KiB
// a version resource holds.
Bytes make_version_resource(const VersionInfo& info);
