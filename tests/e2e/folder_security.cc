// A Wine program for the tests: prints the owner and the DACL of a file or
// folder in the security descriptor string format, as Windows reports them.
//
//   wine folder_security.exe PATH     (exit 1: the security cannot be read)
#include <windows.h>
// After windows.h, whose types it takes.
#include <sddl.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  constexpr SECURITY_INFORMATION WHAT = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  static char descriptor[1 << 16];
  DWORD needed = 0;
  if (!GetFileSecurityA(argv[1], WHAT, descriptor, sizeof descriptor, &needed)) return 1;
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, WHAT, &text, nullptr))
    return 1;
  printf("%s\n", text);
  LocalFree(text);
  return 0;
}
