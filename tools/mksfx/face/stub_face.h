// What a setup.exe shows of itself before it runs: its icon, its version
// information, and whether Windows asks for administrator rights to start
// it. mksfx writes them as resources of the Windows stub; its code is the
// same for all.
#pragma once

#include <vector>

#include "face/icon_file.h"
#include "image/sfx_image.h"

struct StubFace {
  std::vector<IconImage> icon;  // none: the stub's own
  Bytes version;                // a version resource, or none
  bool admin = false;           // requireAdministrator in the manifest, in place of asInvoker
  bool any() const { return !icon.empty() || !version.empty() || admin; }
};

// The Windows stub with its resource section rewritten to show `face`. The
// section is the stub's last, so that it can grow; the archive follows it.
// Throws std::runtime_error where the stub's resources cannot be rewritten.
Stub dress_stub(Stub stub, const StubFace& face);
