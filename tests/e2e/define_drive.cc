// A Wine program for the tests: points a drive letter at a folder of this
// machine, as a removable disk, the way Wine's own configuration tool does,
// so that Wine's mount manager reads the folder's .windows-label anew. Used
// to put the disks of a spanned set into drive A: one after another.
//
//   wine define_drive.exe LETTER [FOLDER]     (no folder: remove the drive)
#include <windows.h>
#include <winioctl.h>

#include <cstring>

namespace {

// Wine's extension of the mount manager's interface.
constexpr DWORD DEFINE_UNIX_DRIVE = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

struct UnixDrive {
  ULONG size;
  ULONG type;
  ULONG fs_type;
  DWORD serial;
  ULONGLONG unix_dev;
  WCHAR letter;
  USHORT mount_point_offset;
  USHORT device_offset;
  USHORT label_offset;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  static char request[sizeof(UnixDrive) + MAX_PATH * 4];
  UnixDrive* drive = reinterpret_cast<UnixDrive*>(request);
  drive->size = sizeof(UnixDrive);
  drive->letter = static_cast<WCHAR>(argv[1][0] | 0x20);
  drive->type = DRIVE_NO_ROOT_DIR;
  if (argc == 3) {
    size_t length = strlen(argv[2]);
    if (sizeof(UnixDrive) + length + 1 > sizeof request) return 2;
    memcpy(request + sizeof(UnixDrive), argv[2], length + 1);
    drive->type = DRIVE_REMOVABLE;
    drive->mount_point_offset = sizeof(UnixDrive);
    drive->size += static_cast<ULONG>(length + 1);
  }
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return 1;
  DWORD returned = 0;
  BOOL done = DeviceIoControl(manager, DEFINE_UNIX_DRIVE, request, drive->size, nullptr, 0, &returned, nullptr);
  CloseHandle(manager);
  return done ? 0 : 1;
}
