// The device names of Windows, which the Windows stub cannot write as files:
// the rule mksfx applies at build time and the stub shares.
#include <gtest/gtest.h>

#include "extract/entry_names.h"

namespace {

TEST(DeviceNames, EveryComponentInAnyCaseWithAnyExtension) {
  for (const char* name : {"CON", "prn", "Aux", "nul", "COM1", "com9", "LPT1", "lpt9", "nul.txt", "con.tar.gz",
                           "CON .txt", "aux.", "con  ", "nul. .x", "a/com1/b.txt", "a\\LPT3", "docs/PRN/", "/aux",
                           "x/y/NUL"})
    EXPECT_TRUE(names_a_device(name)) << name;
}

TEST(DeviceNames, NamesThatOnlyLookLikeOne) {
  for (const char* name : {"", "CONX", "console.txt", "com", "COM0", "lpt10", "com1x", "xnul", "a.con", " con",
                           "co n", "LPT", "c/on", "nul_.txt", "a/conn/b", "COM\xb9", "CO\xcd"})
    EXPECT_FALSE(names_a_device(name)) << name;
}

}  // namespace
