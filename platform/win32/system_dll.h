// Loading a system DLL at run time. An installer is often started from a
// downloads folder, where anyone may have left a DLL of a system name, so a
// DLL the stub does not import is loaded by its full path in the system
// folder, never by a search.
#pragma once

#include <windows.h>

#include <cstring>

namespace zk {

// `name` with its leading separator ("\\comctl32.dll"); null when the system
// folder's path leaves no room for it or the DLL does not load.
template <std::size_t N>
HMODULE load_system_dll(const char (&name)[N]) {
  char path[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n + N > MAX_PATH) return nullptr;
  std::memcpy(path + n, name, N);
  return ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace zk
