// A file's number on its volume, from an open handle: what
// GetFileInformationByHandle gives as nFileIndexHigh and nFileIndexLow,
// asked alone (ntdll's FileInternalInformation). GetFileInformationByHandle
// also asks for the volume's serial number, which under Wine takes a walk of
// the drives and a round trip to the mount manager: a millisecond, more than
// the rest of the work on a small file.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zk {

// false when the number cannot be had. ntdll is in every process; its
// function is looked up, not imported, as the stub imports from kernel32,
// user32 and msvcrt only.
inline bool file_number(HANDLE h, uint64_t* out) {
  struct IoStatus {
    void* status_or_pointer;
    ULONG_PTR information;
  };
  typedef LONG(WINAPI * QueryInformationFileProc)(HANDLE, IoStatus*, void*, ULONG, int);
  constexpr int kFileInternalInformation = 6;
  static bool done = false;
  static QueryInformationFileProc query = nullptr;
  if (!done) {
    done = true;
    if (HMODULE ntdll = ::GetModuleHandleA("ntdll.dll")) {
      query = reinterpret_cast<QueryInformationFileProc>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
    }
  }
  IoStatus status;
  LARGE_INTEGER number;
  if (h == INVALID_HANDLE_VALUE || !query || query(h, &status, &number, sizeof number, kFileInternalInformation) < 0)
    return false;
  *out = static_cast<uint64_t>(number.QuadPart);
  return true;
}

}  // namespace zk
