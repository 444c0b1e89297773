// The kernel32 and user32 operations the stub needs, behind one interface:
// the real calls on Windows, their POSIX counterparts on Linux, and a fake
// of a test's own wherever it puts one in place.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/wintypes.h"

namespace zk {

// GetDiskFreeSpaceExA, which the launcher looks up at run time (systems
// before it lack it): available to the caller, total, free; in bytes.
typedef BOOL(WINAPI* GetDiskFreeSpaceExAProc)(LPCSTR root, PULARGE_INTEGER avail_to_caller,
                                              PULARGE_INTEGER total, PULARGE_INTEGER free_total);
// GetTempPath2A, which the launcher looks up at run time (Windows 11 and
// updated Windows 10 have it): as GetTempPathA, but a process running as
// SYSTEM gets a folder other users cannot write.
typedef DWORD(WINAPI* GetTempPath2AProc)(DWORD size, LPSTR out);

// How many leading characters of a folder path name the volume that a
// free-space query asks about: the drive root "C:\" or the share
// "\\server\share\" on Windows; on POSIX the whole path, since statvfs
// reports the file system that holds any folder.
std::size_t volume_root_length(const char* path);

class System {
 public:
  virtual ~System() = default;

  virtual DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) = 0;
  virtual DWORD GetTempPathA(DWORD size, LPSTR out) = 0;
  virtual HMODULE GetModuleHandleA(LPCSTR name) = 0;
  virtual FARPROC GetProcAddress(HMODULE module, LPCSTR name) = 0;
  virtual BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                                 DWORD* free_clusters, DWORD* total_clusters) = 0;
  // POSIX: mode 0700, so that nobody else can put files into the folder;
  // `security` is not looked at.
  virtual BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) = 0;
  // The security a private folder is created with. Windows: a protected
  // DACL (nothing inherited from the folder above) that grants full control
  // to the current user, SYSTEM and Administrators and to no one else, and
  // is inherited by everything made inside; built at the first call and
  // kept. Null when it cannot be built. POSIX: attributes without a
  // descriptor, CreateDirectoryA's mode 0700 being the protection.
  virtual LPSECURITY_ATTRIBUTES PrivateFolderSecurity() = 0;
  // The error of the last call that failed: for CreateDirectoryA,
  // ERROR_ALREADY_EXISTS (183) when something of that name exists, a link
  // (even one that points nowhere) included.
  virtual DWORD GetLastError() = 0;
  virtual DWORD GetCurrentProcessId() = 0;
  virtual BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) = 0;
  // POSIX: "Installer: " and the text, as a line on stderr.
  virtual int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) = 0;
  [[noreturn]] virtual void ExitProcess(UINT code) = 0;
  // The C run-time's generator and clock.
  virtual void srand(unsigned seed) = 0;
  virtual int rand() = 0;
  virtual std::time_t time(std::time_t* out) = 0;
  // The windows, messages and dialog of the unpacking dialog are platform/ui.h's.
};

// The operations in force: the real ones unless a test has put others in place.
System& sys();
// Puts `s` in place (nullptr restores the real operations); returns the previous one.
System* set_sys(System* s);
// The real operations of this platform, for fakes that change only a few of them.
System& real_sys();

// sys().ExitProcess, for callers that rely on it not returning: compilers
// do not carry [[noreturn]] through a virtual call.
[[noreturn]] void exit_process(UINT code);

}  // namespace zk
